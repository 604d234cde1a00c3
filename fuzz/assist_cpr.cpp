// Any file must be read or refused cleanly: no crash, hang or unbounded allocation. Every object
// of an accepted archive lies inside the file and inside its parent; the walk and the build of a
// project from it (every file treated as decoded) never fail on what they read.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "assist/cpr_archive.hpp"
#include "assist/cpr_attributes.hpp"
#include "assist/cpr_build.hpp"
#include "assist/cpr_walk.hpp"
#include "model/project.hpp"

namespace assist = daw::assist;

namespace {

void check_children(const assist::CprArchive& archive, assist::CprIndex parent) {
    const assist::CprObject& p = archive.objects[parent];
    for (assist::CprIndex child : p.children) {
        const assist::CprObject& c = archive.objects[child];
        if (c.body_start < p.body_start || c.end > p.end || c.body_start > c.end) std::abort();
        check_children(archive, child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    // The input is also read as a bare attribute list, which the container rules rarely reach.
    if (auto list = assist::read_cpr_attribute_list(file, 0, size))
        for (const assist::CprMember& member : list->members)
            if (member.value.kind == assist::CprValue::Kind::List)
                (void)assist::read_cpr_plugin_slot(member.value.members, true);
    auto archive = assist::parse_cpr_container(file);
    if (!archive) return 0;
    for (const assist::CprObject& object : archive->objects)
        if (object.end > size || object.class_index >= archive->class_names.size()) std::abort();
    check_children(*archive, archive->arrangement);

    assist::CprImport import = assist::new_cpr_import(std::move(*archive), "/nonexistent-cpr-fuzz");
    if (!assist::read_cpr_root(import)) return 0;
    const std::uint32_t rate = assist::cpr_sample_rate(import);
    if (rate < 8000 || rate > 384000) std::abort();
    assist::SourceTable sources;
    for (std::size_t i = 0; i < import.audio_files.size(); ++i)
        sources[i] = assist::DecodedSource{daw::model::AudioSourceId{i + 1}, 10.0};
    daw::model::Project project = daw::model::project_new("Fuzz", rate, import.tempo_map.front().tempo);
    assist::build_project_from_cpr(import, project, sources, {});
    return 0;
}
