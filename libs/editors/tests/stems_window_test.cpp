#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "editors/model_download.hpp"
#include "editors/stems_text.hpp"
#include "shell/translation.hpp"
#include "testsupport/local_web_server.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::editors {
namespace {

using separate::CatalogueModel;
using separate::InstalledModel;

InstalledModel installed(std::string id) {
    InstalledModel m;
    m.id = id;
    m.info.name = std::move(id);
    return m;
}

// Two rows as the catalogue would list them, for the window's texts and choices.
const std::vector<CatalogueModel> kRows{
    {"vocals", "Vocals", "vocals", {"vocals", "other"}, "MIT", "", {"", "v.ckpt", "", 912058324}, {"", "v.yaml", "", 1721}},
    {"six", "Six stems", "stems", {"bass", "drums", "other", "vocals", "guitar", "piano"}, "MIT", "",
     {"", "s.ckpt", "", 699453112}, {"", "s.yaml", "", 4852}},
};

TEST(StemsWindowTexts, InstalledModelLine) {
    InstalledModel m = installed("m");
    EXPECT_EQ(installed_model_line(m), "");
    m.info.license = "MIT";
    EXPECT_EQ(installed_model_line(m), "      licence: MIT");
    m.info.vocals_sdr_db = 11.26;
    EXPECT_EQ(installed_model_line(m), "      vocals SDR 11.3 dB · licence: MIT");
    // The stem scores win over the vocals score, in stem-name order.
    m.info.stems_sdr_db = {{"vocals", 10.04}, {"bass", 9.96}};
    EXPECT_EQ(installed_model_line(m), "      SDR, dB: bass 10.0, vocals 10.0 · licence: MIT");
    m.info.license.clear();
    EXPECT_EQ(installed_model_line(m), "      SDR, dB: bass 10.0, vocals 10.0");
}

TEST(StemsWindowTexts, CatalogueRowsAndChosenModel) {
    EXPECT_EQ(catalogue_size_line(kRows[0]), "912 MB · MIT");
    auto offered = catalogue_rows_to_offer(kRows, {});
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0]->id, "vocals");
    EXPECT_EQ(offered[1]->id, "six");
    // A model copied in by hand drops its catalogue row; the other row stays.
    const std::vector<InstalledModel> six{installed("six")};
    offered = catalogue_rows_to_offer(kRows, six);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0]->id, "vocals");

    const std::optional<std::string> fallback = "six";
    EXPECT_EQ(keep_chosen_model(std::nullopt, six, fallback), fallback);
    EXPECT_EQ(keep_chosen_model("gone", six, fallback), fallback);
    const std::vector<InstalledModel> both{installed("six"), installed("vocals")};
    EXPECT_EQ(keep_chosen_model("six", both, "vocals"), "six");
    EXPECT_EQ(keep_chosen_model(std::nullopt, {}, std::nullopt), std::nullopt);

    const auto at = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    EXPECT_TRUE(models_listing_due(std::nullopt, at));
    EXPECT_FALSE(models_listing_due(at, at + std::chrono::seconds(2)));
    EXPECT_TRUE(models_listing_due(at, at + std::chrono::seconds(2) + std::chrono::nanoseconds(1)));

    EXPECT_FLOAT_EQ(download_fraction(5, 0), 1.0f);
    EXPECT_FLOAT_EQ(download_fraction(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(download_fraction(25, 100), 0.25f);
}

// The notice of a download that did not land says in the interface language what failed, without
// the store's own words for its kinds of error; a cancel leaves no notice.
TEST(StemsWindowTexts, DownloadFailureNotices) {
    using separate::SeparationError;
    const std::string address = "https://example.org/models/v.yaml";
    struct Case {
        SeparationError error;
        std::optional<std::string> english, russian;
    };
    const Case cases[] = {
        {SeparationError::download(address + ": curl: (6) Could not resolve host: example.org"),
         "Download failed: v.yaml: the server was not found: is the computer online?",
         "Не удалось скачать модель: v.yaml: сервер не найден — есть ли подключение к сети?"},
        {SeparationError::download(address + ": curl: (7) Failed to connect to 127.0.0.1 port 9: Connection refused"),
         "Download failed: v.yaml: the server could not be reached",
         "Не удалось скачать модель: v.yaml: сервер недоступен"},
        {SeparationError::download(address + ": curl: (22) The requested URL returned error: 404"),
         "Download failed: v.yaml: the server did not give the file",
         "Не удалось скачать модель: v.yaml: сервер не отдал файл"},
        {SeparationError::download(address + ": curl: (47) Maximum redirects followed"),
         "Download failed: v.yaml: curl ended with error 47", "Не удалось скачать модель: v.yaml: curl завершился с ошибкой 47"},
        {SeparationError::download("curl did not start: curl is not on the search path"),
         "Download failed: the download program curl is not installed",
         "Не удалось скачать модель: программа загрузки curl не установлена"},
        {SeparationError::download("w.ckpt came with SHA-256 00, not 11"), "Download failed: w.ckpt arrived damaged; try again",
         "Не удалось скачать модель: w.ckpt скачан с ошибкой; попробуйте ещё раз"},
        {SeparationError::io("/m/v: No space left on device"), "Download failed: /m/v: No space left on device",
         "Не удалось скачать модель: /m/v: No space left on device"},
        {SeparationError::cancelled(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(download_failure_notice(c.error), c.english) << c.error.message();
        shell::set_language(shell::Language::Russian);
        EXPECT_EQ(download_failure_notice(c.error), c.russian) << c.error.message();
        shell::set_language(shell::Language::English);
    }
    shell::set_language(shell::Language::Russian);
    EXPECT_EQ(catalogue_size_line(kRows[0]), "912 МБ · MIT");
    shell::set_language(shell::Language::English);
}

TEST(StemsWindowTexts, SeparationProgress) {
    struct Case {
        double t, f;
        std::string phase, time;
    };
    for (const Case& c : {Case{3, 0, "Loading the model and reading the audio…", "0:03 so far"},
                          Case{60, 0.5, "Separating: 50%", "1:00 so far · about 1:00 left"},
                          Case{10, 0.01, "Separating: 1%", "0:10 so far"},
                          Case{10, 0.02, "Separating: 2%", "0:10 so far"},
                          Case{30, 0.25, "Separating: 25%", "0:30 so far · about 1:30 left"},
                          Case{90, 0.999, "Writing the stems and placing them on tracks…", "1:30 so far"}}) {
        EXPECT_EQ(separation_phase_text(c.f), c.phase) << c.f;
        EXPECT_EQ(separation_time_text(c.t, c.f), c.time) << c.f;
    }
    for (auto [x, text] : std::vector<std::pair<double, std::string>>{
             {7, "0:07"}, {750, "12:30"}, {4503, "75:03"}, {-4, "0:00"}, {59.6, "1:00"}})
        EXPECT_EQ(clock_text(x), text) << x;
    for (auto [status, name] : std::vector<std::pair<std::string, std::string>>{
             {"separate (sw-6stem)", "sw-6stem"}, {"separate ()", ""}, {"separate (x", ""}, {"render (x)", ""}})
        EXPECT_EQ(separation_model_name(status), name) << status;
}

// Calls the progress callback until it answers stop, as the model store's download does.
separate::SeparationResult<InstalledModel> install_until_stopped(const CatalogueModel&,
                                                                 const separate::DownloadProgress& progress) {
    for (std::uint64_t done = 0;; done += 10)
        if (!progress(done, 1000)) return std::unexpected(separate::SeparationError::cancelled());
}

TEST(ModelDownloadWorker, CancelEndsAsCancelledFailure) {
    const CatalogueModel& entry = kRows[0];
    auto job = new_download_job(entry);
    EXPECT_EQ(job->total, entry.weights.size + entry.config.size);
    int repaints = 0;
    EXPECT_TRUE(download_progress(*job, [&] { ++repaints; }, 40, 1000));
    EXPECT_EQ(job->done, 40u);
    EXPECT_EQ(job->total, 1000u);
    EXPECT_EQ(repaints, 1);
    job->cancel = true;
    model_download_worker(entry, job, [&] { ++repaints; }, install_until_stopped);
    ASSERT_TRUE(std::holds_alternative<DownloadFailed>(job->outcome));
    EXPECT_EQ(std::get<DownloadFailed>(job->outcome).error, separate::SeparationError::cancelled());
    EXPECT_EQ(repaints, 3);  // the refused progress report and the outcome
}

TEST(ModelDownloadWorker, ReplacedJobKeepsItsOwnOutcome) {
    const CatalogueModel& entry = kRows[1];
    auto first = new_download_job(entry);
    auto second = new_download_job(entry);
    first->cancel = true;
    std::thread worker([&] { model_download_worker(entry, first, {}, install_until_stopped); });
    worker.join();
    EXPECT_TRUE(std::holds_alternative<DownloadFailed>(first->outcome));
    EXPECT_TRUE(std::holds_alternative<DownloadPending>(second->outcome));
    EXPECT_EQ(second->done, 0u);
}

// The worker over the real store and a served entry: the model lands, or a file whose digest
// differs ends in the store's text and installs nothing.
TEST(ModelDownloadWorker, ServedEntryInstallsOrFailsWithTheStoreText) {
    testsupport::TempFolder models{"models"};
    testsupport::ScopedEnv env;
    env.set("PLOVATEK_MODELS", models.path.string());
    const std::string weights = "weights", settings = "model: {}";
    testsupport::LocalWebServer web({{"/w.ckpt", weights}, {"/s.yaml", settings}});
    const auto digest_of = [&](const std::string& text) {
        std::ofstream(models / "digest", std::ios::binary) << text;
        return *separate::file_sha256(models / "digest");
    };
    const CatalogueModel good{"served", "Served", "vocals", {"vocals", "other"}, "MIT", "https://example.org",
                              {web.url("/w.ckpt"), "w.ckpt", digest_of(weights), weights.size()},
                              {web.url("/s.yaml"), "s.yaml", digest_of(settings), settings.size()}};
    CatalogueModel wrong = good;
    wrong.id = "wrong";
    wrong.weights.sha256 = std::string(64, '0');
    std::filesystem::remove(models / "digest");

    auto job = new_download_job(good);
    model_download_worker(good, job, {});
    EXPECT_TRUE(std::holds_alternative<DownloadDone>(job->outcome));
    ASSERT_EQ(separate::installed_models().size(), 1u);
    EXPECT_EQ(separate::installed_models()[0].info.name, "Served");

    job = new_download_job(wrong);
    model_download_worker(wrong, job, {});
    ASSERT_TRUE(std::holds_alternative<DownloadFailed>(job->outcome));
    EXPECT_EQ(std::get<DownloadFailed>(job->outcome).error,
              separate::SeparationError::download("w.ckpt came with SHA-256 " + good.weights.sha256 + ", not " +
                                                  wrong.weights.sha256));
    EXPECT_EQ(separate::installed_models().size(), 1u);
}

TEST(ModelDownloadWorker, OutsideProgramAndModelsFolder) {
    testsupport::TempFolder dir{"beside"};
    const auto program = dir / "sonavel";
    EXPECT_FALSE(separation_program_present(program));
    std::filesystem::create_directories(dir / "orvo-separate");  // only existence counts
    EXPECT_TRUE(separation_program_present(program));

    const auto folder = dir / "Models" / "deeper";
    open_in_explorer(folder, "true");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    open_in_explorer(dir / "again", "no-such-file-manager-here");  // silent
    EXPECT_TRUE(std::filesystem::is_directory(dir / "again"));
}

}  // namespace
}  // namespace daw::editors
