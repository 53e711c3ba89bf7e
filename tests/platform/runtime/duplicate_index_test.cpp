// The duplicate index: the same bytes however they are cut into pieces, a
// rebuilt picture's bytes kept past the buffer they came in, a hash met by
// other bytes, and thousands of
// distinct pictures (the table grows) that never pass for one another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/picture_entry.h"

namespace rtlib {
namespace {

os::Piece piece(const std::string& s, size_t from, size_t size) {
    return os::Piece{reinterpret_cast<const uint8_t*>(s.data()) + from, size};
}

TEST(DuplicateIndex, SaysTheFirstOfTheSameBytesWhereverTheyLie) {
    const std::string view = "..the same bytes..the same bytes..other bytes..";
    DuplicateIndex index;
    std::string name;
    const os::Piece first = piece(view, 2, 14);
    const auto key = DuplicateIndex::key_of(&first, 1);
    EXPECT_EQ(key.length, 14u);
    EXPECT_FALSE(index.find(key, &first, 1, &name));
    index.add(key, "Img_2.png", &first, 1, true);

    // In three pieces, one of them empty, in another part of the view.
    const os::Piece cut[] = {piece(view, 18, 5), piece(view, 23, 0), piece(view, 23, 9)};
    ASSERT_TRUE(index.find(DuplicateIndex::key_of(cut, 3), cut, 3, &name));
    EXPECT_EQ(name, "Img_2.png");

    // A rebuilt picture: its buffer is reused once it is written.
    std::string rebuilt = "an icon rebuilt in memory";
    const os::Piece built[] = {piece(rebuilt, 0, 8), piece(rebuilt, 8, rebuilt.size() - 8)};
    index.add(DuplicateIndex::key_of(built, 2), "Icon_1.ico", built, 2, false);
    rebuilt.assign(rebuilt.size(), 'x');
    const std::string again = "an icon rebuilt in memory";
    const os::Piece whole = piece(again, 0, again.size());
    ASSERT_TRUE(index.find(DuplicateIndex::key_of(&whole, 1), &whole, 1, &name));
    EXPECT_EQ(name, "Icon_1.ico");

    // The same length and other bytes; a prefix of a first; nothing at all.
    const os::Piece other = piece(view, 34, 11), prefix = piece(view, 2, 13), none = piece(view, 0, 0);
    for (const os::Piece& p : {other, prefix, none}) {
        EXPECT_FALSE(index.find(DuplicateIndex::key_of(&p, 1), &p, 1, &name)) << p.size;
    }
    // Other bytes of the first's hash and length (a collision, as find
    // would meet it) are no duplicate.
    const std::string colliding = "not the same!!";
    const os::Piece collision = piece(colliding, 0, colliding.size());
    EXPECT_FALSE(index.find(key, &collision, 1, &name));
    index.clear();
    EXPECT_FALSE(index.find(DuplicateIndex::key_of(&first, 1), &first, 1, &name));
}

TEST(DuplicateIndex, ManyDistinctPicturesKeepTheirOwnNames) {
    std::vector<std::string> bytes;
    for (int i = 0; i < 5000; ++i) bytes.push_back("picture " + std::to_string(i));
    DuplicateIndex index;
    std::string name;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const os::Piece p = piece(bytes[i], 0, bytes[i].size());
        const auto key = DuplicateIndex::key_of(&p, 1);
        ASSERT_FALSE(index.find(key, &p, 1, &name)) << i << " passed for " << name;
        index.add(key, "Img_" + std::to_string(i + 2) + ".png", &p, 1, true);
    }
    EXPECT_EQ(index.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 7) {
        const std::string copy = bytes[i];
        const os::Piece p = piece(copy, 0, copy.size());
        ASSERT_TRUE(index.find(DuplicateIndex::key_of(&p, 1), &p, 1, &name)) << i;
        EXPECT_EQ(name, "Img_" + std::to_string(i + 2) + ".png");
    }
}

// Pictures that differ only past their first bytes (icons of one size and
// palette, say) share everything a cheap look at them sees: each must still
// be told from the others, and a copy of any of them, the first (looked at
// once before its second came) as much as a later one, found as its copy,
// across the table's growth too.
TEST(DuplicateIndex, PicturesAlikeAtTheirStartAreToldApartByTheRest) {
    const std::string head(80, 'h');
    std::vector<std::string> bytes;
    for (int i = 0; i < 300; ++i) bytes.push_back(head + "tail " + std::to_string(i));
    bytes.push_back(head);  // a prefix of all the others
    DuplicateIndex index;
    std::string name;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const os::Piece p = piece(bytes[i], 0, bytes[i].size());
        const auto key = DuplicateIndex::key_of(&p, 1);
        ASSERT_FALSE(index.find(key, &p, 1, &name)) << i << " passed for " << name;
        index.add(key, "Img_" + std::to_string(i + 2) + ".bmp", &p, 1, true);
    }
    for (size_t i : {size_t(0), size_t(1), size_t(150), size_t(299), size_t(300)}) {
        const std::string copy = bytes[i];
        // In two pieces, cut inside the bytes alike.
        const os::Piece cut[] = {piece(copy, 0, 30), piece(copy, 30, copy.size() - 30)};
        ASSERT_TRUE(index.find(DuplicateIndex::key_of(cut, 2), cut, 2, &name)) << i;
        EXPECT_EQ(name, "Img_" + std::to_string(i + 2) + ".bmp");
    }
    const std::string other = head + "tail 300";
    const os::Piece p = piece(other, 0, other.size());
    EXPECT_FALSE(index.find(DuplicateIndex::key_of(&p, 1), &p, 1, &name)) << name;
}

}  // namespace
}  // namespace rtlib
