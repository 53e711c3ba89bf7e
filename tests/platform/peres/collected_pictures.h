// The pictures of a table as the tests look at them: collected with their
// problems in the order they were handed out (the bodies stay views of the
// table's input), and joined into the bytes a host writes for each.
#pragma once

#include <string>
#include <vector>

#include "platform/peres/resource_pictures.h"

namespace picx::peres::testing {

struct CollectedPictures : ResourcePictureSink {
    std::vector<ResourcePicture> pictures;
    std::vector<std::string> problems;

    void picture(const ResourcePicture& p) override { pictures.push_back(p); }
    void problem(const std::string& line) override { problems.push_back(line); }
};

inline CollectedPictures collect_pictures(const ResourceTable& table) {
    CollectedPictures out;
    make_resource_pictures(table, out);
    return out;
}

inline std::vector<uint8_t> joined(const ResourcePicture& p) {
    std::vector<uint8_t> bytes(p.head);
    for (const ByteView& b : p.body) bytes.insert(bytes.end(), b.data, b.data + b.size);
    return bytes;
}

}  // namespace picx::peres::testing
