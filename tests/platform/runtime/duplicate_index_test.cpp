// The duplicate index: the same bytes however they are cut into pieces, a
// rebuilt picture's bytes kept past the buffer they came in, a hash met by
// other bytes, thousands of distinct pictures (the table grows) that never
// pass for one another, and pictures of earlier files found by their keys
// alone once their bytes are gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runtime/picture_entry.h"

namespace rtlib {
namespace {

os::Piece piece(const std::string& s, size_t from, size_t size) {
    return os::Piece{reinterpret_cast<const uint8_t*>(s.data()) + from, size};
}

const text::ProgramText kFile("in\\a.dll");

TEST(DuplicateIndex, SaysTheFirstOfTheSameBytesWhereverTheyLie) {
    const std::string view = "..the same bytes..the same bytes..other bytes..";
    DuplicateIndex index;
    DuplicateIndex::First first;
    const os::Piece one = piece(view, 2, 14);
    const auto key = DuplicateIndex::key_of(&one, 1);
    EXPECT_EQ(key.length, 14u);
    EXPECT_FALSE(index.find(key, &one, 1, &first));
    index.add(key, "Img_2.png", kFile, &one, 1, true);

    // In three pieces, one of them empty, in another part of the view.
    const os::Piece cut[] = {piece(view, 18, 5), piece(view, 23, 0), piece(view, 23, 9)};
    ASSERT_TRUE(index.find(DuplicateIndex::key_of(cut, 3), cut, 3, &first));
    EXPECT_EQ(first.name, "Img_2.png");
    EXPECT_TRUE(first.source.empty()) << "a first of the file read now names no other file";

    // A rebuilt picture: its buffer is reused once it is written.
    std::string rebuilt = "an icon rebuilt in memory";
    const os::Piece built[] = {piece(rebuilt, 0, 8), piece(rebuilt, 8, rebuilt.size() - 8)};
    index.add(DuplicateIndex::key_of(built, 2), "Icon_1.ico", kFile, built, 2, false);
    rebuilt.assign(rebuilt.size(), 'x');
    const std::string again = "an icon rebuilt in memory";
    const os::Piece whole = piece(again, 0, again.size());
    ASSERT_TRUE(index.find(DuplicateIndex::key_of(&whole, 1), &whole, 1, &first));
    EXPECT_EQ(first.name, "Icon_1.ico");

    // The same length and other bytes; a prefix of a first; nothing at all.
    const os::Piece other = piece(view, 34, 11), prefix = piece(view, 2, 13), none = piece(view, 0, 0);
    for (const os::Piece& p : {other, prefix, none}) {
        EXPECT_FALSE(index.find(DuplicateIndex::key_of(&p, 1), &p, 1, &first)) << p.size;
    }
    // Other bytes of the first's hashes and length (a collision, as find
    // would meet it) are no duplicate within the file.
    const std::string colliding = "not the same!!";
    const os::Piece collision = piece(colliding, 0, colliding.size());
    EXPECT_FALSE(index.find(key, &collision, 1, &first));
    index.clear();
    EXPECT_FALSE(index.find(DuplicateIndex::key_of(&one, 1), &one, 1, &first));
}

TEST(DuplicateIndex, ManyDistinctPicturesKeepTheirOwnNames) {
    std::vector<std::string> bytes;
    for (int i = 0; i < 5000; ++i) bytes.push_back("picture " + std::to_string(i));
    DuplicateIndex index;
    DuplicateIndex::First first;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const os::Piece p = piece(bytes[i], 0, bytes[i].size());
        const auto key = DuplicateIndex::key_of(&p, 1);
        ASSERT_FALSE(index.find(key, &p, 1, &first)) << i << " passed for " << first.name;
        index.add(key, "Img_" + std::to_string(i + 2) + ".png", kFile, &p, 1, true);
    }
    EXPECT_EQ(index.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); i += 7) {
        const std::string copy = bytes[i];
        const os::Piece p = piece(copy, 0, copy.size());
        ASSERT_TRUE(index.find(DuplicateIndex::key_of(&p, 1), &p, 1, &first)) << i;
        EXPECT_EQ(first.name, "Img_" + std::to_string(i + 2) + ".png");
    }
}

// A file's view goes at end_file: its pictures are then found by their keys,
// named with their file, and win over the file now read; a worker's index
// (keep_one_file) forgets them; a key told without bytes (the parent's) is
// found by later files only.
TEST(DuplicateIndex, EarlierFilesAreFoundByTheirKeys) {
    const text::ProgramText second("in\\b.dll");
    std::string view = "shared picture|own picture";
    const os::Piece shared = piece(view, 0, 14), own = piece(view, 15, 11);
    const auto shared_key = DuplicateIndex::key_of(&shared, 1), own_key = DuplicateIndex::key_of(&own, 1);
    DuplicateIndex index;
    DuplicateIndex::First first;
    index.add(shared_key, "Img_2.png", kFile, &shared, 1, true);
    index.end_file();
    view.assign(view.size(), '?');  // the view is gone: nothing may read it

    const std::string next = "own picture|shared picture";
    const os::Piece next_own = piece(next, 0, 11), next_shared = piece(next, 12, 14);
    ASSERT_TRUE(index.find(shared_key, &next_shared, 1, &first));
    EXPECT_EQ(first.name, "Img_2.png");
    EXPECT_EQ(first.source.bytes, kFile.bytes);
    // The same key in the file read now as well: the earlier file's is the first.
    index.add(shared_key, "Img_9.png", second, &next_shared, 1, true);
    ASSERT_TRUE(index.find(shared_key, &next_shared, 1, &first));
    EXPECT_EQ(first.name, "Img_2.png");
    EXPECT_FALSE(index.find(own_key, &next_own, 1, &first));
    // Key only: the file's own pictures do not meet it, a later file's do.
    index.add_key(own_key, "Img_3.png", second);
    EXPECT_FALSE(index.find(own_key, &next_own, 1, &first));
    EXPECT_FALSE(index.find_earlier(own_key, &first));
    index.end_file();
    ASSERT_TRUE(index.find_earlier(own_key, &first));
    EXPECT_EQ(first.name, "Img_3.png");
    EXPECT_EQ(first.source.bytes, second.bytes);
    ASSERT_TRUE(index.find_earlier(shared_key, &first));
    EXPECT_EQ(first.name, "Img_2.png");
    // Other bytes of the same length miss both hashes.
    const std::string same_length = "Shared picture";
    const os::Piece near = piece(same_length, 0, same_length.size());
    EXPECT_FALSE(index.find_earlier(DuplicateIndex::key_of(&near, 1), &first));

    index.keep_one_file();
    index.add(shared_key, "Img_2.png", kFile, &next_shared, 1, true);
    index.end_file();
    EXPECT_FALSE(index.find(shared_key, &next_shared, 1, &first));
    EXPECT_EQ(index.size(), 0u);
}

// Across files the two hashes are all there is: each must cover every byte,
// or pictures of different files that differ where one does not look would
// pass for one.
TEST(DuplicateIndex, BothHashesMoveWithEveryByte) {
    std::string bytes(64, 'a');
    const os::Piece p = piece(bytes, 0, bytes.size());
    const auto base = DuplicateIndex::key_of(&p, 1);
    for (size_t at = 0; at < bytes.size(); ++at) {
        bytes[at] = 'b';
        const auto changed = DuplicateIndex::key_of(&p, 1);
        EXPECT_NE(changed.hash, base.hash) << at;
        EXPECT_NE(changed.check, base.check) << at;
        bytes[at] = 'a';
    }
}

// A container's member is a part of its file: once its bytes go, its pictures
// are found by their keys, as the file's own (no other file named), in a
// worker's index of one file as much as in the run's.
TEST(DuplicateIndex, SealedPartsStayTheFilesOwn) {
    for (bool worker : {false, true}) {
        DuplicateIndex index;
        if (worker) index.keep_one_file();
        std::string member = "member picture";
        const os::Piece p = piece(member, 0, member.size());
        const auto key = DuplicateIndex::key_of(&p, 1);
        index.add(key, "media/a.png", kFile, &p, 1, true);
        index.seal();
        member.assign(member.size(), '?');  // the member's bytes are gone

        const std::string again = "member picture";
        const os::Piece q = piece(again, 0, again.size());
        DuplicateIndex::First first;
        ASSERT_TRUE(index.find(key, &q, 1, &first)) << worker;
        EXPECT_EQ(first.name, "media/a.png");
        EXPECT_TRUE(first.source.empty()) << worker;
        index.end_file();
        EXPECT_EQ(index.find(key, &q, 1, &first), !worker);
    }
}

// Pictures that differ only past their first bytes (icons of one size and
// palette, say) share everything a cheap look at them sees: each must still
// be told from the others, and a copy of any of them, the first (looked at
// once before its second came) as much as a later one, found as its copy,
// across the table's growth too; with hashes on demand (the index keyed by
// that look) as well, and there once their bytes are gone too (seal made
// their whole hashes from them).
TEST(DuplicateIndex, PicturesAlikeAtTheirStartAreToldApartByTheRest) {
    const std::string head(80, 'h');
    for (bool on_demand : {false, true}) {
        std::vector<std::string> bytes;
        for (int i = 0; i < 300; ++i) bytes.push_back(head + "tail " + std::to_string(i));
        bytes.push_back(head);  // a prefix of all the others
        DuplicateIndex index;
        if (on_demand) index.hash_on_demand();
        DuplicateIndex::First first;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const os::Piece p = piece(bytes[i], 0, bytes[i].size());
            const auto key = index.key_for(&p, 1);
            EXPECT_EQ(key.whole, !on_demand);
            ASSERT_FALSE(index.find(key, &p, 1, &first)) << i << " passed for " << first.name;
            index.add(key, "Img_" + std::to_string(i + 2) + ".bmp", kFile, &p, 1, true);
        }
        for (bool sealed : {false, true}) {
            if (sealed) {
                index.seal();
                for (std::string& b : bytes) b.assign(b.size(), '?');  // the bytes are gone
            }
            for (size_t i : {size_t(0), size_t(1), size_t(150), size_t(299), size_t(300)}) {
                const std::string copy = i == 300 ? head : head + "tail " + std::to_string(i);
                // In two pieces, cut inside the bytes alike.
                const os::Piece cut[] = {piece(copy, 0, 30), piece(copy, 30, copy.size() - 30)};
                ASSERT_TRUE(index.find(index.key_for(cut, 2), cut, 2, &first)) << i << sealed << on_demand;
                EXPECT_EQ(first.name, "Img_" + std::to_string(i + 2) + ".bmp");
            }
            const std::string other = head + "tail 300";
            const os::Piece p = piece(other, 0, other.size());
            EXPECT_FALSE(index.find(index.key_for(&p, 1), &p, 1, &first)) << first.name << sealed << on_demand;
        }
        // A run of one file: nothing stays past it.
        index.end_file();
        EXPECT_EQ(index.size() == 0, on_demand);
    }
}

}  // namespace
}  // namespace rtlib
