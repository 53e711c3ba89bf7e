// Fuzz target of the NE resource reader: any bytes as an NE image, read into
// a table and made into picture files. Beyond not crashing (the sanitizers
// watch every read), each resource and each stretch of a picture's body must
// lie inside the input, every resource is language 0, each file name must be
// a plain name, and all the pictures together must stay within the output
// bound.
#include <cstdint>
#include <cstdlib>

#include "platform/peres/ne_resource_table.h"
#include "platform/peres/resource_pictures.h"

namespace {

using namespace picx::peres;

void require(bool holds) {
    if (!holds) std::abort();
}

bool inside(picx::ByteView part, const uint8_t* data, size_t size) {
    return part.size == 0 || (part.data >= data && part.size <= size && part.data - data <= ptrdiff_t(size - part.size));
}

class CheckedPictures : public ResourcePictureSink {
public:
    CheckedPictures(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    void picture(const ResourcePicture& p) override {
        require(!p.file_name.empty() && p.file_name.size() <= 2 * kSafeNameLength + 40);
        require(p.file_name[0] != '.');
        for (const char c : p.file_name) require(c != '/' && c != '\\' && c != ':' && c != '\0');
        for (const picx::ByteView& part : p.body) require(inside(part, data_, size_));
        require(p.language == 0);
        written_ += p.size();
        require(written_ <= kOutputFactor * size_ + kOutputSlack);
    }
    void problem(const std::string&) override {}

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t written_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    picx::pictures::WalkBound work;
    work.limit = 1 << 20;
    auto table = read_ne_resource_table(picx::ByteView(data, size), &work);
    if (!table) return 0;
    require(table.value().padding < (1u << 16));
    for (const Resource& r : table.value().resources) {
        require(inside(r.bytes, data, size));
        require(r.language == 0);
        require(r.bytes.size == 0 || r.file_offset == uint64_t(r.bytes.data - data));
    }
    CheckedPictures checked(data, size);
    make_resource_pictures(table.value(), checked, &work);
    return 0;
}
