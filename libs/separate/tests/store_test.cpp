#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "separate/store.hpp"
#include "testsupport/local_web_server.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::separate {
namespace {

struct ModelsFolder {
    testsupport::TempFolder dir{"models"};
    ModelsFolder() { ::setenv("PLOVATEK_MODELS", dir.path.c_str(), 1); }
    ~ModelsFolder() { ::unsetenv("PLOVATEK_MODELS"); }
    std::filesystem::path add(const std::string& id, const std::string& weights, const std::string& settings,
                              const std::string& json = "") {
        const auto folder = dir / id;
        std::filesystem::create_directories(folder);
        if (!weights.empty()) std::ofstream(folder / weights) << "weights";
        if (!settings.empty()) std::ofstream(folder / settings) << "model: {}";
        if (!json.empty()) std::ofstream(folder / "model.json") << json;
        return folder;
    }
};

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ModelStore, ListingAndChoosing) {
    ModelsFolder m;
    EXPECT_EQ(models_folder(), m.dir.path);
    m.add("a-plain", "w.CKPT", "s.yml");
    m.add("b-broken", "w.pth", "s.yaml", "{not json");
    m.add("c-weights-only", "w.safetensors", "");
    m.add("d-vocals", "w.ckpt", "s.yaml", R"({"name": "D", "task": "vocals", "vocals_sdr_db": 9.5})");
    m.add("e-vocals", "w.ckpt", "s.yaml", R"({"name": "E", "task": "vocals", "vocals_sdr_db": 9.5})");
    m.add("f-stems", "w.ckpt", "s.yaml", R"({"task": "stems"})");
    m.add("g-stems", "w.ckpt", "s.yaml", R"({"task": "stems", "task": "vocals"})");  // a key twice: defaults
    const auto models = installed_models();
    std::vector<std::string> ids;
    for (const auto& model : models) ids.push_back(model.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a-plain", "b-broken", "d-vocals", "e-vocals", "f-stems", "g-stems"}));
    EXPECT_EQ(models[0].info.name, "a-plain");
    EXPECT_EQ(models[1].info.task, "");
    EXPECT_EQ(models[5].info.task, "");
    EXPECT_EQ(default_model()->id, "e-vocals");  // equal measurements: the later wins
    EXPECT_EQ(stems_model()->id, "f-stems");
}

TEST(ModelStore, ModelJsonKeepsAnEarlierMeasurement) {
    ModelsFolder m;
    const auto folder = m.add("x", "w.ckpt", "s.yaml");
    ModelInfo info{"X", "vocals", "MIT", "https://example.org/x", std::nullopt, "", {}};
    ASSERT_TRUE(write_model_info(folder, info).has_value());
    EXPECT_EQ(read(folder / "model.json"),
              "{\n  \"name\": \"X\",\n  \"task\": \"vocals\",\n  \"license\": \"MIT\",\n  \"source\": \"https://example.org/x\"\n}");
    info.vocals_sdr_db = 10.1;
    info.measured_on = "a test set";
    info.stems_sdr_db = {{"vocals", 10.1}, {"bass", 1e100}};
    ASSERT_TRUE(write_model_info(folder, info).has_value());
    EXPECT_NE(read(folder / "model.json").find("\"bass\": 1e+100"), std::string::npos);
    info.vocals_sdr_db.reset();
    info.measured_on.clear();
    ASSERT_TRUE(write_model_info(folder, info).has_value());
    const auto back = parse_model_info(read(folder / "model.json"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->vocals_sdr_db, 10.1);
    EXPECT_EQ(back->measured_on, "a test set");
}

TEST(ModelStore, DownloadsAreCheckedAndLeaveNothingHalfDone) {
    ModelsFolder m;
    const auto source = m.dir / "published";
    std::ofstream(source) << "the weights of a model";
    const std::string digest = *file_sha256(source);
    const auto folder = m.dir / "target";
    std::filesystem::create_directories(folder);
    RemoteFile file{"file://" + source.string(), "model.ckpt", digest, 22};

    int calls = 0;
    auto fetched = fetch_file(file, folder, [&](std::uint64_t, std::uint64_t) { return ++calls > 0; });
    ASSERT_TRUE(fetched.has_value()) << fetched.error().message();
    EXPECT_EQ(read(folder / "model.ckpt"), "the weights of a model");
    EXPECT_GE(calls, 1);
    calls = 0;
    ASSERT_TRUE(fetch_file(file, folder, [&](std::uint64_t, std::uint64_t) { return ++calls > 0; }).has_value());
    EXPECT_EQ(calls, 0);  // already there with the right digest: no download

    RemoteFile wrong = file;
    wrong.file_name = "other.ckpt";
    wrong.sha256 = std::string(64, '0');
    std::ofstream(folder / "other.ckpt") << "older";
    auto refused = fetch_file(wrong, folder, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "download: other.ckpt came with SHA-256 " + digest + ", not " + std::string(64, '0'));
    EXPECT_EQ(read(folder / "other.ckpt"), "older");
    EXPECT_FALSE(std::filesystem::exists(folder / "other.ckpt.part"));

    RemoteFile later = file;
    later.file_name = "later.ckpt";
    auto cancelled = fetch_file(later, folder, [](std::uint64_t, std::uint64_t) { return false; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().message(), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(folder / "later.ckpt.part"));
    EXPECT_FALSE(std::filesystem::exists(folder / "later.ckpt"));

    RemoteFile missing = file;
    missing.url = "file://" + (m.dir / "nothing-here").string();
    missing.file_name = "missing.ckpt";
    auto failed = fetch_file(missing, folder, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message().starts_with("download: " + missing.url + ": curl: ")) << failed.error().message();
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.ckpt.part"));

    // An entry without an address and a digest is never fetched, and leaves no folder behind.
    const CatalogueModel unchecked{"unchecked", "Unchecked", "vocals", {}, "MIT", "", {"", "u.ckpt", "", 1},
                                   {"", "u.yaml", "", 1}};
    auto unverified = install_catalogue_model(unchecked, {});
    ASSERT_FALSE(unverified.has_value());
    EXPECT_EQ(unverified.error().message(), "download: the catalogue holds no verified address for u.yaml");
    EXPECT_FALSE(std::filesystem::exists(m.dir / "unchecked"));
}

// What the catalogue offers comes over an encrypted connection with the digest its host publishes.
TEST(ModelStore, CatalogueRowsCarryCheckedDownloads) {
    for (const CatalogueModel& row : model_catalogue())
        for (const RemoteFile* file : {&row.weights, &row.config}) {
            EXPECT_TRUE(file->url.starts_with("https://")) << row.id << " " << file->file_name;
            EXPECT_EQ(file->sha256.size(), 64u) << row.id << " " << file->file_name;
            EXPECT_EQ(file->sha256.find_first_not_of("0123456789abcdef"), std::string::npos) << row.id;
        }
}

TEST(ModelStore, InstallsOverHttpOnlyWhatMatchesItsDigest) {
    ModelsFolder m;
    const std::string weights = "the weights of a model", settings = "model: {}";
    const auto digest_of = [&](const std::string& text) {
        const auto path = m.dir / "digest-input";
        std::ofstream(path, std::ios::binary) << text;
        auto digest = *file_sha256(path);
        std::filesystem::remove(path);
        return digest;
    };
    testsupport::LocalWebServer web({{"/w.ckpt", weights}, {"/s.yaml", settings}});
    const RemoteFile good_weights{web.url("/w.ckpt"), "w.ckpt", digest_of(weights), weights.size()};
    const RemoteFile good_settings{web.url("/s.yaml"), "s.yaml", digest_of(settings), settings.size()};
    struct Case {
        std::string id;
        RemoteFile weights, settings;
        std::optional<std::string> error;  // none: installed
        bool folder_stays;
    };
    RemoteFile wrong = good_weights;
    wrong.sha256 = std::string(64, 'a');
    RemoteFile absent = good_settings;
    absent.url = web.url("/gone.yaml");
    for (const Case& c : std::vector<Case>{
             {"good", good_weights, good_settings, std::nullopt, true},
             {"wrong", wrong, good_settings,
              "download: w.ckpt came with SHA-256 " + good_weights.sha256 + ", not " + wrong.sha256, true},
             {"absent", good_weights, absent, "download: " + absent.url + ": curl: ", false},
         }) {
        const CatalogueModel entry{c.id, "Model", "vocals", {"vocals", "other"}, "MIT", "https://example.org",
                                   c.weights, c.settings};
        auto model = install_catalogue_model(entry, {});
        const auto folder = m.dir / c.id;
        if (!c.error) {
            ASSERT_TRUE(model.has_value()) << model.error().message();
            EXPECT_EQ(read(folder / "w.ckpt"), weights);
            EXPECT_EQ(model->weights, folder / "w.ckpt");
        } else {
            ASSERT_FALSE(model.has_value()) << c.id;
            EXPECT_TRUE(model.error().message().starts_with(*c.error)) << model.error().message();
            EXPECT_FALSE(std::filesystem::exists(folder / "w.ckpt")) << c.id;
            EXPECT_FALSE(std::filesystem::exists(folder / "w.ckpt.part")) << c.id;
        }
        // A failure before any file landed leaves no model folder; a fetched settings file stays.
        EXPECT_EQ(std::filesystem::exists(folder), c.folder_stays) << c.id;
    }
}

TEST(ModelStore, InstallingWhatIsAlreadyThereDownloadsNothing) {
    ModelsFolder m;
    const auto folder = m.dir / "mine";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "w.ckpt") << "weights";
    std::ofstream(folder / "s.yaml") << "settings";
    const CatalogueModel entry{"mine", "Mine", "vocals", {"vocals", "other"}, "MIT", "https://example.org",
                               {"file:///nowhere/w.ckpt", "w.ckpt", *file_sha256(folder / "w.ckpt"), 7},
                               {"file:///nowhere/s.yaml", "s.yaml", *file_sha256(folder / "s.yaml"), 8}};
    int calls = 0;
    auto model = install_catalogue_model(entry, [&](std::uint64_t, std::uint64_t) { return ++calls > 0; });
    ASSERT_TRUE(model.has_value()) << model.error().message();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(model->info.name, "Mine");
    EXPECT_EQ(model->id, "mine");
}

}  // namespace
}  // namespace daw::separate
