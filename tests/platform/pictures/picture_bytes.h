// What the picture rules' tests share: byte builders for files written field
// by field, the fixtures the encoders made, an animated cursor made of them,
// and the pass's cut at every mark of a format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/pictures/picture_rules.h"

namespace picx::pictures::testing {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s);
Bytes le(std::initializer_list<uint32_t> values, size_t width);
Bytes be(std::initializer_list<uint32_t> values, size_t width);
Bytes cat(std::initializer_list<Bytes> parts);
// The CRC-32 a PNG chunk ends with, and a chunk: length, type, data, the
// CRC of type and data.
uint32_t crc32_of(const Bytes& bytes);
Bytes png_chunk(const std::string& type, const Bytes& data);
// `bytes` with `value` written over it at `at`.
Bytes with(Bytes bytes, size_t at, const Bytes& value);

// A fixture file made at build time (tests/platform/pictures/fixture).
Bytes fixture(const std::string& name);
// "file width height" lines of the fixtures' sizes.txt.
std::vector<std::pair<std::string, PictureSize>> fixture_sizes();

// A RIFF chunk: id, size, data, the pad byte after odd data.
Bytes riff_chunk(const std::string& id, const Bytes& data);
// An animated cursor: "anih" (width and height as given), then a LIST "fram"
// with one "icon" chunk per frame.
Bytes animated_cursor(const std::vector<Bytes>& frames, uint32_t width = 0, uint32_t height = 0);

// A multi-picture file of the JPEGs, as a camera writes one: an APP2 "MPF"
// segment after the first image's SOI whose little-endian index lists every
// image, the first's size counting the segment, and in each further image
// an APP2 "MPF" segment of its own attributes (no index).
Bytes mpo_file(const std::vector<Bytes>& jpegs);
// A WMF's placeable header (key, handle 0, bounding box, units per inch,
// reserved 0, the checksum of the ten words before it).
Bytes wmf_placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch);

// Where the pass would find pictures of the format: at every non-overlapping
// occurrence of any of its marks, left to right, the picture's start (its
// row's mark_offset before the mark) and the length picture_length gives
// there when it is not 0.
std::vector<std::pair<size_t, size_t>> pictures_found(Format format, const Bytes& file);
// What the pass writes, by the one nesting rule: from mark to mark, none
// inside the picture it wrote last, nor inside a picture of a format it
// yields to.
std::vector<std::pair<size_t, size_t>> pictures_written(Format format, const Bytes& file);

}  // namespace picx::pictures::testing
