// libpixbufloader-vork.so: VORK pictures for gdk-pixbuf, and so for every GTK picture viewer
// and for gdk-pixbuf-thumbnailer, read by munk's own reader (reader/), as vork export reads
// them.
//   fill_info    what gdk-pixbuf-query-loaders lists: the name, the MIME type, the magic
//   fill_vtable  whole files from a stream, and files given piece by piece
//
// A file is read twice, as export reads it: the whole stream is checked first, with no
// memory taken for its pixels, so that a damaged or hostile file claiming 65535 x 65535
// pixels costs no more than its own reading; only a file that reads back without a fault is
// given a picture, 3 bytes a pixel in the palette's colours widened to 8 bits, and filled on
// the second reading. A file given piece by piece is gathered first, since the reader seeks
// in it; a stream is read where it lies.
//
// Nothing in a VORK file tells whether it is protected. Read without a password, a protected
// file's scrambled palette shows a level above 63 first, and that is refused as protected:
// the loader has no password to ask for. Every other fault is refused with the reader's own
// words for it.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "desktop/loader_file.h"
#include "reader/vork_reader.h"
#include "video/dac_level.h"

namespace {

constexpr const char* ProtectedText =
    "a password-protected VORK picture: open it with vork show -p";
constexpr const char* TooLargeText = "the file is larger than any VORK picture";
constexpr const char* NoMemoryText = "not enough memory for the picture";
constexpr int Channels = 3;
constexpr int BitsPerSample = 8;

void SetError(GError** error, GdkPixbufError code, const char* text) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text);
}

// A fault of the reader as a GdkPixbuf error: a file that is no VORK file at all is of an
// unknown type to gdk-pixbuf, a protected one cannot be shown by it, any other is damaged.
void SetFault(GError** error, VorkFault fault) {
    if (fault == VorkFault::PaletteLevel) {
        SetError(error, GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION, ProtectedText);
        return;
    }
    const GdkPixbufError code = fault == VorkFault::NotVork ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
                                                            : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    SetError(error, code, VorkFaultText(fault));
}

// The picture being filled by the reading in progress.
struct Filling {
    guchar* Pixels;
    gsize RowBytes;
    guchar Colours[ColourCount][Channels];
};

Filling Fill;

void TakeRow(uint16_t y, const uint8_t* row) {
    guchar* out = Fill.Pixels + y * Fill.RowBytes;
    for (uint16_t x = 0; x < Reading.Width; ++x, out += Channels)
        std::memcpy(out, Fill.Colours[row[x]], Channels);
}

// The whole file checked; Reading then holds its fixed part again, for the second reading.
bool CheckFile(GError** error) {
    VorkFault fault = ReadVorkHeader(LoaderHandle, nullptr);
    if (fault == VorkFault::None) {
        Reading.Row = nullptr;
        fault = ReadVorkStream(LoaderHandle);
    }
    if (fault == VorkFault::None) fault = ReadVorkHeader(LoaderHandle, nullptr);
    if (fault == VorkFault::None) return true;
    SetFault(error, fault);
    return false;
}

GdkPixbuf* NewPicture(GError** error) {
    GdkPixbuf* picture =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, BitsPerSample, Reading.Width, Reading.Height);
    if (picture == nullptr) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, NoMemoryText);
    }
    return picture;
}

// The second reading into picture; false, with the error set, when the file changed since
// it was checked.
bool FillPicture(GdkPixbuf* picture, GError** error) {
    Fill.Pixels = gdk_pixbuf_get_pixels(picture);
    Fill.RowBytes = gsize(gdk_pixbuf_get_rowstride(picture));
    for (uint16_t colour = 0; colour < ColourCount; ++colour) {
        for (int channel = 0; channel < Channels; ++channel)
            Fill.Colours[colour][channel] = WidenDacLevel(Reading.Palette[colour * 3 + channel]);
    }
    uint8_t* row = static_cast<uint8_t*>(g_try_malloc(Reading.Width));
    if (row == nullptr) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, NoMemoryText);
        return false;
    }
    Reading.Row = row;
    Reading.TakeRow = TakeRow;
    const VorkFault fault = ReadVorkStream(LoaderHandle);
    Reading.Row = nullptr;
    Reading.TakeRow = nullptr;
    g_free(row);
    Fill = {};
    if (fault == VorkFault::None) return true;
    SetFault(error, fault);
    return false;
}

GdkPixbuf* LoadStream(FILE* stream, GError** error) {
    OpenLoaderStream(stream);
    if (!CheckFile(error)) return nullptr;
    GdkPixbuf* picture = NewPicture(error);
    if (picture == nullptr) return nullptr;
    if (!FillPicture(picture, error)) {
        g_object_unref(picture);
        return nullptr;
    }
    return picture;
}

// A file given piece by piece, gathered until the end.
struct Gathering {
    GdkPixbufModuleSizeFunc Size;
    GdkPixbufModulePreparedFunc Prepared;
    GdkPixbufModuleUpdatedFunc Updated;
    gpointer UserData;
    guint8* Bytes;
    gsize Count;
    gsize Room;
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer userData, GError**) {
    Gathering* gathering = g_new0(Gathering, 1);
    *gathering = {size, prepared, updated, userData, nullptr, 0, 0};
    return gathering;
}

gboolean LoadIncrement(gpointer context, const guchar* bytes, guint count, GError** error) {
    Gathering& gathering = *static_cast<Gathering*>(context);
    // The reader takes files of up to 4 GiB less a byte.
    if (count > UINT32_MAX - gathering.Count) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, TooLargeText);
        return FALSE;
    }
    if (gathering.Count + count > gathering.Room) {
        gsize room = gathering.Room == 0 ? 65536 : gathering.Room;
        while (room < gathering.Count + count) room *= 2;
        guint8* grown = static_cast<guint8*>(g_try_realloc(gathering.Bytes, room));
        if (grown == nullptr) {
            SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, NoMemoryText);
            return FALSE;
        }
        gathering.Bytes = grown;
        gathering.Room = room;
    }
    std::memcpy(gathering.Bytes + gathering.Count, bytes, count);
    gathering.Count += count;
    return TRUE;
}

// The picture from the gathered bytes: its size told first, then prepared, then filled and
// updated whole. A size told back as 0 asks for the size alone.
bool LoadGathered(const Gathering& gathering, GError** error) {
    OpenLoaderBytes(gathering.Bytes, uint32_t(gathering.Count));
    if (!CheckFile(error)) return false;
    int width = Reading.Width;
    int height = Reading.Height;
    if (gathering.Size != nullptr) {
        gathering.Size(&width, &height, gathering.UserData);
        if (width == 0 || height == 0) return true;
    }
    GdkPixbuf* picture = NewPicture(error);
    if (picture == nullptr) return false;
    // The bytes cannot change between the two readings.
    const bool filled = FillPicture(picture, error);
    if (filled) {
        if (gathering.Prepared != nullptr) gathering.Prepared(picture, nullptr, gathering.UserData);
        if (gathering.Updated != nullptr)
            gathering.Updated(picture, 0, 0, Reading.Width, Reading.Height, gathering.UserData);
    }
    g_object_unref(picture);
    return filled;
}

gboolean StopLoad(gpointer context, GError** error) {
    Gathering* gathering = static_cast<Gathering*>(context);
    const bool loaded = LoadGathered(*gathering, error);
    g_free(gathering->Bytes);
    g_free(gathering);
    return loaded;
}

GdkPixbufModulePattern Signature[] = {
    {const_cast<char*>("VORKV3"), nullptr, 100},
    {nullptr, nullptr, 0},
};
const gchar* MimeTypes[] = {"image/x-vork", nullptr};
const gchar* Extensions[] = {"vrk", nullptr};

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->load = LoadStream;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    info->name = const_cast<gchar*>("vork");
    info->signature = Signature;
    info->domain = const_cast<gchar*>("munk");
    info->description = const_cast<gchar*>("VORK picture");
    info->mime_types = const_cast<gchar**>(MimeTypes);
    info->extensions = const_cast<gchar**>(Extensions);
    // Not thread-safe: the reader keeps its state in one record, so gdk-pixbuf holds its lock
    // around every call.
    info->flags = 0;
    info->license = const_cast<gchar*>("GPL");
}
}
