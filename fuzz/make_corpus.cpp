// Writes the seed corpora under <folder>/<fuzzer>/ with the fixture writers (the zip
// seeds come from `zip` in make_corpus.sh). Small files, each reaching one reader path.

#include "tests/fixtures/bytes.h"
#include "tests/fixtures/cpk_writer.h"
#include "tests/fixtures/dpl_writer.h"
#include "tests/fixtures/dds_samples.h"
#include "tests/fixtures/fhm_writer.h"
#include "tests/fixtures/mate_writer.h"
#include "tests/fixtures/nut_writer.h"
#include "tests/fixtures/mnt_writer.h"
#include "tests/fixtures/mop2_writer.h"
#include "tests/fixtures/ndxr_writer.h"
#include "tests/fixtures/synthetic_model.h"
#include "tests/fixtures/qdf_writer.h"
#include "tests/fixtures/tdp_writer.h"
#include "tests/fixtures/text_params_writer.h"
#include "tests/fixtures/utf_table_writer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string folder;
bool ok = true;

void put(const std::string &fuzzer, const std::string &name, const std::string &bytes)
{
    if (!fixtures::write_file(folder + "/" + fuzzer + "/" + name, bytes)) {
        std::fprintf(stderr, "cannot write %s/%s\n", fuzzer.c_str(), name.c_str());
        ok = false;
    }
}

std::string pattern(size_t size, int step)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * step / 7) & 0xff);
    return s;
}

std::string small_fhm(bool big_endian)
{
    fixtures::fhm_writer w(big_endian);
    w.root().chunk("NDXR" + pattern(20, 3));
    fixtures::fhm_folder &sub = w.root().folder();
    sub.chunk("NUT " + pattern(12, 5)).chunk("xy");
    sub.folder().chunk(pattern(9, 1));
    return w.bytes();
}

void utf_seeds()
{
    put("utf", "constants", fixtures::utf_table_writer("consts")
                                .constant("Align", fixtures::utf_value::u32(0x800))
                                .constant("Name", fixtures::utf_value::str("file"))
                                .rows(1)
                                .bytes());
    put("utf", "rows", fixtures::utf_table_writer("rows")
                           .per_row("ID", {fixtures::utf_value::u16(1), fixtures::utf_value::u16(2),
                                           fixtures::utf_value::u16(3)})
                           .per_row("Size", {fixtures::utf_value::u64(10), fixtures::utf_value::u64(20),
                                             fixtures::utf_value::u64(30)})
                           .per_row("Rate", {fixtures::utf_value::f32(1.5f), fixtures::utf_value::f32(-2),
                                             fixtures::utf_value::f32(0)})
                           .per_row("Tag", {fixtures::utf_value::str("a"), fixtures::utf_value::str("bb"),
                                            fixtures::utf_value::str("")})
                           .bytes());
    put("utf", "data", fixtures::utf_table_writer("nested")
                           .constant("Blob", fixtures::utf_value::data(pattern(16, 9)), true)
                           .no_values("Empty")
                           .rows(2)
                           .bytes());
}

void cpk_seeds()
{
    fixtures::cpk_writer small;
    small.align = 0x20;
    small.add(3, pattern(40, 3)).add(1, "one").add(7, "");
    put("cpk", "small", small.bytes());

    fixtures::cpk_writer split;
    split.align = 0x10;
    split.add_to(false, 10, pattern(8, 1)).add_to(true, 20, pattern(33, 2));
    put("cpk", "low_and_high", split.bytes());

    fixtures::cpk_writer bare;
    bare.with_itoc = false;
    bare.add(1, "x");
    put("cpk", "no_itoc", bare.bytes());
}

void fhm_seeds()
{
    put("fhm", "little", small_fhm(false));
    put("fhm", "big", small_fhm(true));
    fixtures::fhm_writer v0;
    v0.version = 0;
    v0.root().chunk("only");
    put("fhm", "version0", v0.bytes());
}

void qdf_seeds()
{
    fixtures::qdf_writer one;
    one.add("common/a.txt", "alpha").add("target\\b.bin", pattern(50, 3)).add("empty", "");
    put("qdf", "one_part", one.image());

    fixtures::qdf_writer tiny(64); // entries beyond the first part are missing: reads fail
    tiny.add("x", pattern(30, 1)).add("y", pattern(90, 2));
    put("qdf", "first_of_parts", tiny.parts().front());
}

void dpl_seeds()
{
    const std::string keys = fixtures::make_dpl_key_table(); // the table fuzz_dpl installs
    for (bool big : {false, true}) {
        fixtures::dpl_writer w(big, keys);
        w.add(pattern(300, 3), {.key = 7, .chunk_size = 100});
        w.add_decoded(small_fhm(false), {.key = 200, .chunk_size = 0, .packing = fixtures::dpl_packing::store});
        w.add(pattern(120, 5), {.key = 1, .chunk_size = 40, .packing = fixtures::dpl_packing::alternate,
                                .sub_records = 2});
        put("dpl", big ? "chunked_big" : "chunked_little", w.bytes());
    }
    fixtures::dpl_writer raw(false, keys, true);
    raw.add(pattern(64, 1));
    raw.add_decoded(small_fhm(false));
    put("dpl", "raw", raw.bytes());
}

void text_params_seeds()
{
    put("text_params", "params", fixtures::text_params_writer()
                                     .real("Speed", 1.5f)
                                     .integer("Count", -3)
                                     .integer("Small", 7, "u16")
                                     .comment("#")
                                     .line("float", "Bad", "=", "2")
                                     .line("double", "Unknown", ":", "4")
                                     .line("float", "Last", ":", "x")
                                     .text());
    put("text_params", "spaces", "float\tA :\r\n1e3\n\nS32 B : +12 float C : -0.25");
}

void model_seeds()
{
    // NDXR: every vertex format once, strips joined and not, a skinned stream before the names.
    fixtures::ndxr_writer all;
    all.sphere(0, 1, 0, 2);
    std::vector<fixtures::ndxr_vertex> tri(3);
    for (int i = 0; i < 3; ++i) {
        tri[i].position = {float(i), float(i % 2), 0};
        tri[i].bones = {uint32_t(i), 1, 0, 0};
        tri[i].weights = {0.5f, 0.5f, 0, 0};
    }
    fixtures::ndxr_object &object = all.object("OBJ_O_body", 1);
    for (uint16_t format : fixtures::ndxr_formats())
        object.polygon(format, tri, {0, 1, 2}, {7});
    all.object("glass_alpha_SHR").polygon(0x1113, tri, {2, 1, 0}, {8, 9});
    all.object("nigt_lamp").polygon(0x1000, tri, {0, 1, 2});
    put("ndxr", "formats", all.bytes());
    fixtures::ndxr_writer small;
    small.object("plth_x").polygon(0x1107, tri, {0, 1, 2, 0}, {1}).polygon(0x1107, tri, {0, 2, 1}, {1});
    put("ndxr", "join", small.bytes());

    fixtures::mnt_writer mnt;
    mnt.bone("root");
    mnt.bone("body", 0);
    mnt.bone("wing", 1);
    mnt.bone("tail", 1);
    put("mnt", "bones", mnt.bytes());

    fixtures::mop2_writer mop2;
    mop2.animation("basepose").rotation(0, {0, 0, 0.6f, 0.8f}).position(1, {0, 1, 0}).position(2, {1, 0, 0});
    fixtures::mop2_animation &blocks = mop2.animation("gunc");
    blocks.list_a = {{2, fixtures::mop2_rotation}, {1, fixtures::mop2_position}};
    blocks.list_b = {{3, 0x123}};
    blocks.blocks = {{{0, 0, 0, 1, 0, 0.6f, 0, 0.8f}, {1, 2, 3}}, {{4, 5, 6, 7, 8, 9}}};
    mop2.animation("swp1").position(0, {1, 1, 1});
    put("mop2", "animations", mop2.bytes());

    // Model packs: one skeleton shared by two meshes, then three meshes with one each.
    const std::string nut = fixtures::make_nut(0x50, fixtures::dds_red_green_4x4()).blob();
    fixtures::fhm_writer shared;
    shared.root().chunk(nut).chunk(small.bytes()).chunk(all.bytes()).chunk(mnt.bytes()).chunk(mop2.bytes());
    put("fhm_model", "shared", shared.bytes());
    fixtures::fhm_writer own;
    for (int i = 0; i < 3; ++i)
        own.root().chunk(small.bytes());
    for (int i = 0; i < 3; ++i)
        own.root().chunk(mnt.bytes());
    for (int i = 0; i < 3; ++i)
        own.root().chunk(mop2.bytes());
    put("fhm_model", "per_mesh", own.bytes());
    const auto files = fixtures::synthetic_model_files();
    put("fhm_model", "synthetic", files.at(fixtures::model_id_base("p_kstr") + ".fhm"));
}

void texture_seeds()
{
    put("nut", "bgra", fixtures::make_nut(0x10, fixtures::dds_red_green_4x4()).blob());
    put("nut", "dxt1", fixtures::make_nut(0x20, fixtures::dds_blue_8x8_dxt1(), 80).blob());

    // The list, then the files 0.nfh, 1.pih, 2.img, 3.pih, 4.img.
    const fixtures::nut_texture a = fixtures::make_nut(0x30, fixtures::dds_red_green_4x4());
    const fixtures::nut_texture b = fixtures::make_nut(0x40, fixtures::dds_blue_8x8_dxt1());
    const std::string list = fixtures::text_list_writer()
                                 .entry("0.nfh")
                                 .entry("1.pih")
                                 .entry("3.PIH")
                                 .entry("2.img")
                                 .raw("4.img")
                                 .entry("4.img")
                                 .text();
    put("tdp", "two_textures", list + "#--#" + a.header + "#--#" + a.image_header + "#--#" + a.dds + "#--#" +
                                   b.image_header + "#--#" + b.dds);

    fixtures::mate_writer mate;
    mate.material({{"NU_ACE_vSpecularParam", {0.5f, 0.25f, 8, 0}}, {"HASH", {}}, {"NU_ACE_vIBLParam", {1, 1, 1, 1}}},
                  {7, 8});
    mate.material({{"NU_ACE_vRimLightMtr", {1, 0.5f, 0.25f, 2}}});
    mate.slot(0, 0).slot(1, 1).slot(2, 0).range(0, 3).range(1, 2);
    put("mate", "chunk", mate.bytes());
    put("mate", "pack", fixtures::colour_pack({fixtures::dds_red_green_4x4()}, {mate.bytes()}));
    put("mate", "pack_big", fixtures::colour_pack({fixtures::dds_blue_8x8_dxt1()}, {mate.bytes()}, true));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    utf_seeds();
    cpk_seeds();
    fhm_seeds();
    qdf_seeds();
    dpl_seeds();
    text_params_seeds();
    texture_seeds();
    model_seeds();
    return ok ? 0 : 1;
}
