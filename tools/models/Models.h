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

// The disk and case models and the case's decals, byte for byte as the resources hold them.
std::vector<File> makeModels();

Prim diskette();
Prim diskCase();
QImage sticker();
QImage print();

} // namespace vantrelle::models
