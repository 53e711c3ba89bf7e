// What the fuzz targets of the resource readers (PE and NE) require of any
// table they read, whatever the input: every resource and each stretch of a
// picture's body inside the input, plain file names, and all the pictures
// together within the output bound.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "platform/peres/resource_pictures.h"

namespace picx::peres::fuzzing {

inline void require(bool holds) {
    if (!holds) std::abort();
}

inline bool inside(ByteView part, const uint8_t* data, size_t size) {
    return part.size == 0 || (part.data >= data && part.size <= size && part.data - data <= ptrdiff_t(size - part.size));
}

inline void require_resources_inside(const ResourceTable& table, const uint8_t* data, size_t size) {
    for (const Resource& r : table.resources) {
        require(inside(r.bytes, data, size));
        require(r.bytes.size == 0 || r.file_offset == uint64_t(r.bytes.data - data));
    }
}

class CheckedPictures : public ResourcePictureSink {
public:
    CheckedPictures(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    void picture(const ResourcePicture& p) override {
        // Resource_<type>_<name>_<language>_<number>.<ext> at the longest.
        require(!p.file_name.empty() && p.file_name.size() <= 2 * kSafeNameLength + 40);
        require(p.file_name[0] != '.');
        for (const char c : p.file_name) require(c != '/' && c != '\\' && c != ':' && c != '\0');
        for (const ByteView& part : p.body) require(inside(part, data_, size_));
        written_ += p.size();
        require(written_ <= kOutputFactor * size_ + kOutputSlack);
        if (language_must_be_neutral) require(p.language == 0);
    }
    void problem(const std::string&) override {}

    bool language_must_be_neutral = false;

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t written_ = 0;
};

}  // namespace picx::peres::fuzzing
