#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <set>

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

    EXPECT_FALSE(std::filesystem::exists(folder / ".download-lock"));
}

// What the catalogue offers comes over an encrypted connection, pinned to a commit of its host,
// with the digest published for it, and is stored under the catalogue's own file names.
TEST(ModelStore, CatalogueRowsCarryCheckedDownloads) {
    struct Row {
        std::string id, title, weights, config;
        std::uint64_t weights_size, config_size;
    };
    const std::vector<Row> expected{
        {"tal-vocals", "Vocals - Mel-Band RoFormer (KimberleyJSN)", "MelBandRoformer.ckpt",
         "config_vocals_mel_band_roformer_tl.yaml", 912058324, 1721},
        {"sw-6stem", "6 stems - BS-RoFormer SW (jarredou)", "BS-Rofo-SW-Fixed.ckpt", "BS-Rofo-SW-Fixed.yaml", 699453112,
         4852},
    };
    const auto& catalogue = model_catalogue();
    ASSERT_EQ(catalogue.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CatalogueModel& row = catalogue[i];
        EXPECT_EQ(row.id, expected[i].id);
        EXPECT_EQ(row.title, expected[i].title);
        EXPECT_EQ(row.weights.file_name, expected[i].weights);
        EXPECT_EQ(row.config.file_name, expected[i].config);
        EXPECT_EQ(row.weights.size, expected[i].weights_size);
        EXPECT_EQ(row.config.size, expected[i].config_size);
        EXPECT_TRUE(row.page.starts_with("https://")) << row.id;
        for (const RemoteFile* file : {&row.weights, &row.config}) {
            EXPECT_TRUE(file->url.starts_with("https://")) << file->url;
            EXPECT_EQ(file->sha256.size(), 64u) << file->file_name;
            EXPECT_EQ(file->sha256.find_first_not_of("0123456789abcdef"), std::string::npos) << file->file_name;
        }
        EXPECT_NE(row.weights.sha256, row.config.sha256);
    }
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

// The catalogue's rows with their files served from loopback under the names their addresses end in.
struct ServedCatalogue {
    testsupport::LocalWebServer web;
    std::vector<CatalogueModel> rows;
    static std::string last_part(const std::string& url) { return url.substr(url.rfind('/')); }
    static std::map<std::string, std::string> files() {
        std::map<std::string, std::string> served;
        for (const CatalogueModel& row : model_catalogue())
            for (const RemoteFile* file : {&row.weights, &row.config})
                served[last_part(file->url)] = "the bytes of " + file->file_name;
        return served;
    }
    explicit ServedCatalogue(const std::filesystem::path& scratch) : web(files()) {
        for (CatalogueModel row : model_catalogue()) {
            for (RemoteFile* file : {&row.weights, &row.config}) {
                const auto path = scratch / "digest-input";
                std::ofstream(path, std::ios::binary) << "the bytes of " + file->file_name;
                file->sha256 = *file_sha256(path);
                std::filesystem::remove(path);
                file->url = web.url(last_part(file->url));
            }
            rows.push_back(std::move(row));
        }
    }
};

TEST(ModelStore, InstallsOverHttpOnlyWhatMatchesItsDigest) {
    ModelsFolder m;
    ServedCatalogue served(m.dir.path);
    for (const CatalogueModel& row : served.rows) {
        auto model = install_catalogue_model(row, {});
        ASSERT_TRUE(model.has_value()) << model.error().message();
        const auto folder = m.dir / row.id;
        EXPECT_EQ(names_in(folder), (std::set<std::string>{row.weights.file_name, row.config.file_name, "model.json"}));
        EXPECT_EQ(read(folder / row.weights.file_name), "the bytes of " + row.weights.file_name);
        EXPECT_EQ(model->weights, folder / row.weights.file_name);
        EXPECT_EQ(model->settings, folder / row.config.file_name);
        EXPECT_EQ(model->info.name, row.title);
        EXPECT_EQ(model->info.source, row.page);
    }

    const CatalogueModel& vocals = served.rows[0];
    // stop(folder) tells from inside the progress callback whether to cancel.
    struct Case {
        std::string name;
        std::function<void(CatalogueModel&)> change;
        std::function<bool(const std::filesystem::path& folder)> stop;
        std::string error;                 // the start of the error text
        std::set<std::string> left_behind;  // none: no folder at all
    };
    const std::string settings = vocals.config.file_name, zeros(64, '0');
    for (const Case& c : std::vector<Case>{
             {"settings-digest", [&](CatalogueModel& e) { e.config.sha256 = zeros; }, {},
              "download: " + settings + " came with SHA-256 " + vocals.config.sha256 + ", not " + zeros, {}},
             {"weights-digest", [&](CatalogueModel& e) { e.weights.sha256 = zeros; }, {},
              "download: " + vocals.weights.file_name + " came with SHA-256 " + vocals.weights.sha256 + ", not " + zeros,
              {settings}},
             {"weights-gone", [&](CatalogueModel& e) { e.weights.url = served.web.url("/gone.ckpt"); }, {},
              "download: " + served.web.url("/gone.ckpt") + ": curl: ", {settings}},
             {"cancel-settings", {}, [](const std::filesystem::path&) { return true; }, "cancelled", {}},
             // The settings file has landed once the weights are on their way.
             {"cancel-weights", {}, [&](const std::filesystem::path& folder) { return std::filesystem::exists(folder / settings); },
              "cancelled", {settings}},
         }) {
        CatalogueModel entry = vocals;
        entry.id = c.name;
        if (c.change) c.change(entry);
        const auto folder = m.dir / c.name;
        auto model = install_catalogue_model(entry, [&](std::uint64_t, std::uint64_t) { return !(c.stop && c.stop(folder)); });
        ASSERT_FALSE(model.has_value()) << c.name;
        EXPECT_TRUE(model.error().message().starts_with(c.error)) << c.name << ": " << model.error().message();
        EXPECT_EQ(std::filesystem::exists(folder), !c.left_behind.empty()) << c.name;
        EXPECT_EQ(names_in(folder), c.left_behind) << c.name;
        EXPECT_FALSE(read_installed_model(folder)) << c.name;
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
