#pragma once
#include <QByteArray>
#include <QImage>

// Every picture a generator writes into the source tree goes through here, so that the pixels
// it holds are decided by our own code alone and are the same on every machine.
//
// Qt paints premultiplied. Turning that back into the straight alpha a PNG file holds is the one
// step where Qt picks code by the processor (its SSE4.1 and AVX2 conversions multiply by an
// approximate reciprocal, and round exact halves differently from one machine to the next), so it
// is done here by one integer rule instead. What the PNG encoder and zlib then make of those
// pixels is the libraries' choice; the pixels a decoder reads back are not.
namespace vantrelle::picture {

// A picture painted premultiplied (ARGB32 or RGBA8888) with straight alpha, as
// QImage::Format_ARGB32: each colour channel is c × 255 / a rounded half up and capped at 255,
// and a pixel with no alpha is transparent black.
QImage straight(const QImage& painted);

// A PNG file of the straight picture.
QByteArray png(const QImage& painted);

// The pixels a PNG file holds, as straight ARGB32, exactly as any PNG decoder reads them: this,
// not the file's bytes, is what a test compares with the generator's picture. An unreadable
// file gives a null image.
QImage read(const QByteArray& png);

} // namespace vantrelle::picture
