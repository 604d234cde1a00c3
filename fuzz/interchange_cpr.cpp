// Any file must be read or refused cleanly: no crash, hang or unbounded allocation. Every object
// of an accepted archive lies inside the file and inside its parent; the walk and the build of a
// project from it (every file treated as decoded) never fail on what they read.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "interchange/cpr_archive.hpp"
#include "interchange/cpr_attributes.hpp"
#include "interchange/cpr_build.hpp"
#include "interchange/cpr_walk.hpp"
#include "model/project.hpp"

namespace interchange = daw::interchange;

namespace {

void check_children(const interchange::CprArchive& archive, interchange::CprIndex parent) {
    const interchange::CprObject& p = archive.objects[parent];
    for (interchange::CprIndex child : p.children) {
        const interchange::CprObject& c = archive.objects[child];
        if (c.body_start < p.body_start || c.end > p.end || c.body_start > c.end) std::abort();
        check_children(archive, child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    // The input is also read as a bare attribute list, which the container rules rarely reach.
    if (auto list = interchange::read_cpr_attribute_list(file, 0, size))
        for (const interchange::CprMember& member : list->members)
            if (member.value.kind == interchange::CprValue::Kind::List)
                (void)interchange::read_cpr_plugin_slot(member.value.members, true);
    auto archive = interchange::parse_cpr_container(file);
    if (!archive) return 0;
    for (const interchange::CprObject& object : archive->objects)
        if (object.end > size || object.class_index >= archive->class_names.size()) std::abort();
    check_children(*archive, archive->arrangement);

    interchange::CprImport import = interchange::new_cpr_import(std::move(*archive), "/nonexistent-cpr-fuzz");
    if (!interchange::read_cpr_root(import)) return 0;
    const std::uint32_t rate = interchange::cpr_sample_rate(import);
    if (rate < 8000 || rate > 384000) std::abort();
    interchange::SourceTable sources;
    for (std::size_t i = 0; i < import.audio_files.size(); ++i)
        sources[i] = interchange::DecodedSource{daw::model::AudioSourceId{i + 1}, 10.0};
    daw::model::Project project = daw::model::project_new("Fuzz", rate, import.tempo_map.front().tempo);
    interchange::build_project_from_cpr(import, project, sources, {});
    return 0;
}
