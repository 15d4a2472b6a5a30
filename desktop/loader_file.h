// The file the loader hands the reader: the bytes gdk-pixbuf gave it, or a stream it opened.
// loader_file.cpp supplies the reader's three file services over it, SysReadFile,
// SysSeekFile and SysFileSize, for the one handle LoaderHandle.
//   OpenLoaderBytes   the reader reads a buffer of bytes
//   OpenLoaderStream  the reader reads a stdio stream from its start
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

constexpr FileHandle LoaderHandle = 1;

void OpenLoaderBytes(const uint8_t* bytes, uint32_t size);
void OpenLoaderStream(FILE* stream);
