#pragma once
#include <QByteArray>
#include <QImage>
#include <string>
#include <vector>

#include "tools/models/Geometry.h"

namespace vantrelle::models {

struct File {
    std::string name;
    QByteArray bytes;
};

// The disk and case models and the case's decals as the resources hold them: the models byte
// for byte, the decals as PNG files of sticker() and print() written by picture::png.
std::vector<File> makeModels();

Prim diskette();
Prim diskCase();
QImage sticker();
QImage print();

} // namespace vantrelle::models
