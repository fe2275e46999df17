#pragma once

#include <QByteArray>

class QImage;

// A pasted picture as a PNG file; empty when it cannot be encoded. zlib's fastest level: against its
// default a 4K photo encodes 7x faster at the same size, a 4K screenshot 1.4x faster at 12 % more bytes.
QByteArray encodePastedPng(const QImage &picture);
