/*
 * Collects the generated resources in memory for main to write out: each prim tree becomes USDA
 * text with its own table of looks, each picture a PNG.
 */
#include "tools/models/Models.h"

#include "tools/picture/Picture.h"

namespace vantrelle::models {

namespace {

// writePrim() builds a binding path from the mesh's material name without looking it up, so these
// names must match those diskette() uses.
const std::vector<SurfaceLook> diskLooks = {
    {"Plastic", {35, 37, 43}, 0.55, 0},
    {"Paper", {245, 243, 236}, 0.9, 0},
    {"Steel", {232, 238, 246}, 0.5, 0.6},
    {"Media", {62, 46, 36}, 0.35, 0},
};
const std::vector<SurfaceLook> caseLooks = {
    {"Tray", {230, 220, 192}, 0.72, 0},   {"Card", {217, 207, 182}, 0.9, 0},
    {"Paper", {247, 243, 230}, 0.85, 0},  {"Smoke", {84, 70, 58}, 0.18, 0},
    {"Chrome", {196, 199, 204}, 0.32, 1}, {"Brass", {201, 165, 78}, 0.34, 1},
};

QByteArray text(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

} // namespace

std::vector<File> makeModels() {
    return {
        {"diskette.usda", text(writeUsda(diskette(), diskLooks))},
        {"case.usda", text(writeUsda(diskCase(), caseLooks))},
        {"case-sticker.png", picture::png(sticker())},
        {"case-print.png", picture::png(print())},
    };
}

} // namespace vantrelle::models
