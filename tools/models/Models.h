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

// Straight-alpha PNG bytes of a picture painted premultiplied, the same on every machine:
// Qt's own conversion back to straight alpha rounds faint pixels differently depending on the
// processor, so it is done here by one rule. Every generated picture is written through this.
QByteArray png(const QImage& painted);

// The disk and case models and the case's decals, byte for byte as the resources hold them.
std::vector<File> makeModels();

Prim diskette();
Prim diskCase();
QImage sticker();
QImage print();

} // namespace vantrelle::models
