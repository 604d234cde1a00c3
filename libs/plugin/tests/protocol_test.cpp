/*
 * Pins down the control protocol from both ends: the text each message turns into, and what the
 * readers accept or refuse. Messages are encoded to a frame, a four-byte length followed by text,
 * and the text is parsed back and compared with the original. An in-memory byte source then feeds
 * whole, cut and broken frames to read_control_frame. The last test covers the helpers that
 * recognise VST3 bundle paths and instruments.
 */
#include "plugin/protocol.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace daw::plugin {
namespace {

// Filled by position, so the values have to follow the order of the descriptor's fields. The
// Loaded case spells out the same values as text.
PluginDescriptor gain_descriptor() {
    return {PluginFormat::Clap, "/p/gain.clap", "org.test.gain", "Gain", "Test", "1.0", "a gain", {"audio-effect"}};
}

// Fields not set here keep their defaults, and the expected text shows them too: an empty module,
// and false for stepped, hidden, read_only and edited.
ParamInfo gain_param() {
    ParamInfo p;
    p.id = 7;
    p.name = "Gain";
    p.min = -60.0;
    p.max = 12.0;
    p.default_value = 0.0;
    p.value = 0.1;
    p.automatable = true;
    p.text = "0.1 dB";
    return p;
}

TEST(Protocol, MessagesHaveTheirExactCompactText) {
    struct Case {
        std::variant<Request, Response> message;
        std::string text;
    };
    // The values sit on the edges of the text form: 1e21 is written out in full without an
    // exponent, -0.0 keeps its sign, quotes are escaped, a message without fields is a bare name,
    // and an absent option is None.
    const Case cases[] = {
        {Request{requests::Load{12, PluginFormat::Vst3, "/a/R.vst3", "id", 48000, 256, "/plovatek-plugin-1-0-2", false}},
         R"(Load(version:12,format:Vst3,path:"/a/R.vst3",plugin_id:"id",sample_rate:48000,max_frames:256,block:"/plovatek-plugin-1-0-2",sidechain:false))"},
        {Request{requests::Params{}}, "Params"},
        {Request{requests::ParamsOf{{3, 7}}}, "ParamsOf([3,7])"},
        {Request{requests::ParamTexts{7, {2.0, 0.1, 1e21, -0.0}}},
         "ParamTexts(id:7,values:[2.0,0.1,1000000000000000000000.0,-0.0])"},
        {Request{requests::ParamFromText{1, "1.5k"}}, R"(ParamFromText(id:1,text:"1.5k"))"},
        {Request{requests::LoadState{{0, 17, 255}}}, "LoadState([0,17,255])"},
        {Request{requests::OpenEditor{"It's \"x\"", 5, true}}, R"(OpenEditor(title:"It\'s \"x\"",owner:Some(5),hidden:true))"},
        {Request{requests::Shutdown{}}, "Shutdown"},
        {Response{responses::Loaded{LoadedPlugin{gain_descriptor(), {gain_param()}, 2, 2, 64, false, 0}}},
         R"(Loaded((descriptor:(format:Clap,path:"/p/gain.clap",id:"org.test.gain",name:"Gain",vendor:"Test",version:"1.0",description:"a gain",features:["audio-effect"]),params:[(id:7,name:"Gain",module:"",min:-60.0,max:12.0,default:0.0,value:0.1,stepped:false,automatable:true,hidden:false,read_only:false,text:Some("0.1 dB"),edited:false)],input_channels:2,output_channels:2,latency:64,has_editor:false,sidechain_channels:0)))"},
        {Response{responses::Texts{{std::string("a"), std::nullopt}}}, R"(Texts([Some("a"),None]))"},
        {Response{responses::Value{0.5}}, "Value(Some(0.5))"},
        {Response{responses::Value{}}, "Value(None)"},
        {Response{responses::Editor{true, 640, 400}}, "Editor(open:true,width:640,height:400)"},
        {Response{responses::Done{}}, "Done"},
        {Response{responses::Error{"a plugin is already loaded"}}, R"(Error("a plugin is already loaded"))"},
        {Response{responses::Scanned{{}}}, "Scanned([])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The visit recovers the static type, Request or Response, which selects the parser for
        // the way back.
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                auto frame = encode_frame(m);
                ASSERT_TRUE(frame.has_value());
                // The length counts the text alone and is sent lowest byte first: "Done" gives 4,
                // 0, 0, 0 and then its four letters.
                const auto n = static_cast<std::uint32_t>(c.text.size());
                const char head[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                      static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
                // The head contains zero bytes, so the string is built with an explicit size; as a
                // C string it would end at the first zero.
                EXPECT_EQ(*frame, std::string(head, 4) + c.text);
                if constexpr (std::is_same_v<M, Request>) {
                    EXPECT_EQ(parse_request(c.text).value(), m);
                } else {
                    EXPECT_EQ(parse_response(c.text).value(), m);
                }
            },
            c.message);
    }
}

TEST(Protocol, ReadersTakeDefaultsNamesAndUnknownFieldsButNotUnknownVariants) {
    // One text carries every liberty a reader must allow: struct names, a whole number for a
    // float, an unknown field, trailing commas and a comment. It also leaves out format, text,
    // edited and sidechain_channels, whose defaults are checked below.
    auto loaded = parse_response(
        R"(Loaded(LoadedPlugin(descriptor:PluginDescriptor(path:"/x",id:"i",name:"",vendor:"",version:"",description:"",features:["instrument"]),
           params:[ParamInfo(id:1,name:"",module:"",min:0.0,max:1.0,default:0.0,value:1,stepped:false,automatable:true,hidden:false,read_only:false)],
           input_channels:0,output_channels:2,latency:0,has_editor:true,future:[1,2],)) // comment
        )");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    const auto& plugin = std::get<responses::Loaded>(*loaded).plugin;
    EXPECT_EQ(plugin.descriptor.format, PluginFormat::Clap);
    EXPECT_TRUE(is_instrument(plugin.descriptor));
    EXPECT_EQ(plugin.params.at(0).text, std::nullopt);
    EXPECT_FALSE(plugin.params.at(0).edited);
    EXPECT_EQ(plugin.sidechain_channels, 0u);

    EXPECT_EQ(parse_request(R"(OpenEditor(title:"t"))").value(), Request(requests::OpenEditor{"t", std::nullopt, false}));
    const char* refused[] = {
        R"(OpenEditor(title:"t",owner:5))",                   // a bare option
        R"(Params(id:1,name:"",module:"",min:0.0,max:1.0))",  // not a unit variant payload
        "Reload",                                              // unknown variant
        "Params Params",                                       // trailing text
    };
    for (const char* text : refused) EXPECT_FALSE(parse_request(text).has_value()) << text;
    // Here value is left out, and unlike the fields above it has no default. The error has to name
    // it.
    auto missing = parse_response(
        R"(Params([(id:1,name:"",module:"",min:0.0,max:1.0,default:0.0,stepped:false,automatable:true,hidden:false,read_only:false)]))");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message().find("value"), std::string::npos) << missing.error().message();
}

// Serves a string as a stream. at_ never passes the end, so the size left cannot wrap round; once
// everything is read it returns 0 bytes, which stands for the end of the stream.
class BytesSource final : public ByteSource {
public:
    explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::expected<std::size_t, std::error_code> read_some(std::span<char> buffer) override {
        const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
        std::memcpy(buffer.data(), bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// Copies the number in the machine's own byte order, which equals the frame's order on a
// little-endian machine.
std::string length_bytes(std::uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

TEST(Protocol, FramesEndCleanlyBetweenFramesAndRefuseOversizeAndBrokenOnes) {
    // A stream that stops after 0 to 3 bytes of the length is a normal end: the result holds no
    // frame but is no error. The explicit count is needed because the literal contains zero bytes.
    for (std::size_t cut = 0; cut < 4; ++cut) {
        BytesSource source(std::string("\x04\0\0\0", cut));
        auto r = read_control_frame(source);
        ASSERT_TRUE(r.has_value()) << cut;
        EXPECT_FALSE(r->has_value());
    }
    struct Case {
        std::string bytes;
        FrameError::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {length_bytes(kMaxControlFrame + 1) + "Done", FrameError::Kind::InvalidData, "control frame is too large"},
        // Exactly the limit is accepted: the reader goes on to the text, which then ends early.
        {length_bytes(kMaxControlFrame) + "Done", FrameError::Kind::UnexpectedEnd, ""},
        {length_bytes(6) + "Done", FrameError::Kind::UnexpectedEnd, ""},
        {length_bytes(2) + "\xff\xfe", FrameError::Kind::InvalidData, "frame text is not valid UTF-8"},
    };
    for (const auto& c : cases) {
        BytesSource source(c.bytes);
        auto r = read_control_frame(source);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind);
        // An empty text means that only the kind of error is fixed for this case.
        if (!c.text.empty()) {
            EXPECT_EQ(r.error().message(), c.text);
        }
    }
    // Two frames back to back show that a read takes exactly its own bytes: the second read starts
    // at the next length, and the third finds the end.
    BytesSource two(*encode_frame(Response{responses::Done{}}) + *encode_frame(Response{responses::Value{2.0}}));
    EXPECT_EQ(read_control_frame(two).value(), Response{responses::Done{}});
    EXPECT_EQ(read_control_frame(two).value(), Response{responses::Value{2.0}});
    EXPECT_EQ(read_control_frame(two).value(), std::nullopt);

    requests::Load load;
    // The byte 0xFF cannot occur in UTF-8, yet a path may hold it, so encoding has to fail instead
    // of sending broken text.
    load.path = std::filesystem::path("/a/\xff.clap");
    auto bad_path = encode_frame(Request{load});
    ASSERT_FALSE(bad_path.has_value());
    EXPECT_EQ(bad_path.error().message(), "path contains invalid UTF-8 characters");
}

TEST(Protocol, Vst3BundlePathsAndInstruments) {
    // The extension matches in any case and trailing slashes are ignored, but there must be a name
    // before the dot: "/p/.vst3" is refused.
    const std::pair<const char*, bool> paths[] = {
        {"/p/Reverb.vst3", true}, {"/p/Reverb.VST3", true}, {"/p/Reverb.Vst3/", true}, {"Reverb.vst3//", true},
        {"/p/Reverb.clap", false}, {"/p/Reverb.vst3x", false}, {"/p/.vst3", false}, {"/p/vst3", false},
    };
    for (const auto& [path, vst3] : paths) EXPECT_EQ(is_vst3_bundle_path(path), vst3) << path;
    PluginDescriptor d;
    EXPECT_FALSE(is_instrument(d));
    // A feature has to match "instrument" exactly; neither a capital letter nor a plural will do.
    d.features = {"Instrument", "instruments"};
    EXPECT_FALSE(is_instrument(d));
    d.features.push_back("instrument");
    EXPECT_TRUE(is_instrument(d));
}

}  // namespace
}  // namespace daw::plugin
