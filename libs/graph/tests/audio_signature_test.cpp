#include <gtest/gtest.h>

#include <string>

#include "graph/audio_signature.hpp"

namespace daw::graph {
namespace {

TEST(AudioSignature, TheStartsOfAudioFilesAndOfOtherFiles) {
    using namespace std::string_literals;
    const struct {
        std::string head;
        bool audio;
    } cases[] = {
        {"RIFF\x24\0\0\0WAVEfmt "s, true},
        {"RF64\xff\xff\xff\xffWAVEds64"s, true},
        {"FORM\0\0\0\x20" "AIFFCOMM"s, false},  // not a container the decoder opens
        {"fLaC\0\0\0\x22\x10\0\x10\0\0\0"s, true},
        {"OggS\0\x02\0\0\0\0\0\0\0\0"s, true},
        {"ID3\x04\0\0\0\0\0\x21TIT2"s, true},
        {"\xFF\xFB\x90\x64\0\0\0\0\0\0\0\0"s, true},   // MPEG-1 layer III
        {"\xFF\xF1\x50\x80\x02\x1F\xFC\0\0\0\0\0"s, false},  // ADTS
        {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81"s, true},
        {"\0\0\0\x20" "ftypM4A \0\0\0\0"s, false},
        {"RIFF\x24\0\0\0AVI LIST"s, false},
        {"PK\x03\x04\x14\0\0\0\x08\0\0\0"s, false},
        {"\xFF\xFF\xFF\xFF\0\0\0\0\0\0\0\0"s, false},  // a frame sync with a reserved bit rate
        {"<?xml version="s, false},
        {std::string(16, '\0'), false},
        {"RIFF"s, false},
    };
    for (const auto& c : cases) EXPECT_EQ(looks_like_audio(c.head), c.audio) << c.head;
}

}  // namespace
}  // namespace daw::graph
