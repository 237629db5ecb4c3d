// SPDX-License-Identifier: MIT
// decode_picture on Windows, through the system's own decoders, the Windows
// Imaging Component (WIC: windowscodecs.dll, with ole32.dll, on every
// Windows since Vista). The one file of src/picture that includes Windows
// headers. The rules are those of the Linux reader:
//
//   1. The size comes first, from the file's own bytes (header_fields.h),
//      before any decoder sees them: more than MAX_INPUT_PIXELS or
//      MAX_INPUT_SIDE at full size is refused (a decoder may decode the
//      whole picture as soon as it is given the file, as wine's do),
//      except a JPEG of up to MAX_STORED_PIXELS where the system's JPEG
//      decoder decodes scaled (asked first on a JPEG of its own,
//      jpeg_decoder_scales), which then decodes it so within
//      MAX_INPUT_PIXELS (point 4), or refuses it before any pixel is asked
//      for. A JPEG must reach its end marker: a decoder would fill in a
//      file cut short.
//   2. The decoder of the format that the signature chose, and no other
//      (CreateDecoder with that container), from the bytes in memory. A
//      format whose codec is not installed (WebP, HEIF and AVIF come as
//      extensions) is PICTURE_ERR_NO_CODEC. The first frame (GIF), page
//      (TIFF) or primary image (HEIF) is read; its size is bounded again.
//   3. The EXIF orientation: WIC's metadata query reader
//      (System.Photo.Orientation), else the file's EXIF data read here
//      (header_fields.h; wine's query reader returns none).
//   4. A JPEG or WebP that placing shrinks by 2, 4 or 8 is decoded shrunk,
//      by the decoder itself where it can (IWICBitmapSourceTransform), else
//      a strip of rows at a time (strip_shrink.h): only the shrunk picture
//      is kept either way.
//   5. The pixels as 32-bit BGRA, straight alpha (IWICFormatConverter); an
//      embedded ICC profile converted to sRGB (IWICColorTransform; a
//      profile that cannot be used leaves the colours as they are, as on
//      Linux).
//   6. A GIF's first frame is put on its canvas, transparent around it; the
//      BGRA becomes RGBA, and orient_picture turns the picture upright.
// An SVG is not drawn: PICTURE_ERR_SVG_NOT_READ. A file that seeks is
// mapped into memory, read by the system as its pages are used, so that no
// copy of a large file is made; a pipe comes read whole (read_picture).
#include <windows.h>
#include <io.h>
#include <wincodec.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/memory.h"
#include "picture/decode.h"
#include "picture/header_fields.h"
#include "picture/strip_shrink.h"

// How a decoder that can scale (the JPEG one) decodes a frame smaller;
// declared here, as MinGW-w64's wincodec.h leaves it out.
MIDL_INTERFACE("3B16811B-6A43-4ec9-B713-3D5A0C13B940")
IWICBitmapSourceTransform : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT width, UINT height,
                                               WICPixelFormatGUID* format,
                                               WICBitmapTransformOptions transform, UINT stride,
                                               UINT buffer_size, BYTE* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestSize(UINT* width, UINT* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClosestPixelFormat(WICPixelFormatGUID* format) = 0;
  virtual HRESULT STDMETHODCALLTYPE DoesSupportTransform(WICBitmapTransformOptions transform,
                                                         BOOL* supported) = 0;
};

namespace {

const IID IID_SOURCE_TRANSFORM = {0x3B16811B, 0x6A43, 0x4EC9,
                                  {0xB7, 0x13, 0x3D, 0x5A, 0x0C, 0x13, 0xB9, 0x40}};

// The colour contexts read from a frame: more than a few is no real file.
constexpr UINT MOST_COLOUR_CONTEXTS = 8;

// Owns one reference to a COM object.
template <typename T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  T** out() { return &p_; }
  void** out_void() { return reinterpret_cast<void**>(&p_); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
};

// COM for the time of one picture; it ends after every object is released
// (declared first, destroyed last).
struct Apartment {
  HRESULT status = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~Apartment() {
    if (SUCCEEDED(status)) CoUninitialize();
  }
};

const GUID* container_of(PictureFormat format) {
  switch (format) {
    case PictureFormat::JPEG: return &GUID_ContainerFormatJpeg;
    case PictureFormat::PNG: return &GUID_ContainerFormatPng;
    case PictureFormat::GIF: return &GUID_ContainerFormatGif;
    case PictureFormat::TIFF: return &GUID_ContainerFormatTiff;
    case PictureFormat::BMP: return &GUID_ContainerFormatBmp;
    case PictureFormat::WEBP: return &GUID_ContainerFormatWebp;
    case PictureFormat::HEIF: return &GUID_ContainerFormatHeif;  // AVIF too
    case PictureFormat::SVG:
    case PictureFormat::UNKNOWN: break;
  }
  return nullptr;
}

// A file, from `start` to its end, as read-only memory, once map() has
// mapped it: empty until then, and when the file cannot be mapped (it is
// then read; see decode_picture).
class MappedFile {
 public:
  MappedFile() = default;
  void map(int fd, uint64_t start) {
    const intptr_t os = _get_osfhandle(fd);
    LARGE_INTEGER length;
    if (os == -1 || !GetFileSizeEx(reinterpret_cast<HANDLE>(os), &length) ||
        length.QuadPart <= 0 || static_cast<uint64_t>(length.QuadPart) <= start ||
        static_cast<uint64_t>(length.QuadPart) > SIZE_MAX) {
      return;
    }
    mapping_ = CreateFileMappingW(reinterpret_cast<HANDLE>(os), nullptr, PAGE_READONLY, 0, 0,
                                  nullptr);
    if (mapping_ == nullptr) return;
    view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
    if (view_ == nullptr) return;
    data_ = static_cast<const uint8_t*>(view_) + start;
    size_ = static_cast<size_t>(static_cast<uint64_t>(length.QuadPart) - start);
  }
  ~MappedFile() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  HANDLE mapping_ = nullptr;
  void* view_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

const char* meaning_of(HRESULT hr) {
  switch (hr) {
    case WINCODEC_ERR_BADIMAGE: return "the picture's data is damaged";
    case WINCODEC_ERR_BADHEADER: return "the header is damaged";
    case WINCODEC_ERR_BADSTREAMDATA: return "the data is damaged";
    case WINCODEC_ERR_STREAMREAD:
    case WINCODEC_ERR_STREAMNOTAVAILABLE: return "the data ends too early";
    case WINCODEC_ERR_FRAMEMISSING: return "the file holds no picture";
    case WINCODEC_ERR_UNKNOWNIMAGEFORMAT: return "the file is not of the kind it decodes";
    case WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT: return "the picture's pixel format is not supported";
    case WINCODEC_ERR_UNSUPPORTEDVERSION:
    case WINCODEC_ERR_UNSUPPORTEDOPERATION: return "the file uses a form it does not read";
    case WINCODEC_ERR_VALUEOUTOFRANGE:
    case WINCODEC_ERR_IMAGESIZEOUTOFRANGE: return "a value in the file is out of range";
    default: return "it gave no reason";
  }
}

// The reason of a failed call, one line: "the Windows PNG decoder failed:
// the data is damaged (0x88982F70)".
std::string failure(PictureFormat format, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return std::string("the Windows ") + picture_format_name(format) + " decoder failed: " +
         meaning_of(hr) + " (" + code + ")";
}

int status_of(PictureFormat format, HRESULT hr, std::string* reason) {
  if (hr == E_OUTOFMEMORY) return PICTURE_ERR_NOMEM;
  *reason = failure(format, hr);
  return PICTURE_ERR_UNREADABLE;
}

// A JPEG or WebP, whose decoder may decode it scaled.
bool scales(PictureFormat format) {
  return format == PictureFormat::JPEG || format == PictureFormat::WEBP;
}

// A JPEG of 8 x 8 grey pixels (141 bytes), for asking the system's JPEG
// decoder what it can do before it is given a picture.
const uint8_t PROBE_JPEG[] = {
    0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10, 0x0E,
    0x0D, 0x0E, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1D, 0x28, 0x3A, 0x33, 0x3D, 0x3C, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E,
    0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6D, 0x51, 0x57, 0x5F, 0x62, 0x67, 0x68, 0x67,
    0x3E, 0x4D, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF, 0xC0, 0x00, 0x0B,
    0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00,
    0x00, 0x3F, 0x00, 0x3F, 0xFF, 0xD9};

// True when the system's JPEG decoder decodes a frame scaled
// (IWICBitmapSourceTransform, as Windows' own does): asked on PROBE_JPEG.
// One that cannot (wine's) may decode a picture whole as soon as it is
// given it, so it is given no JPEG of more than MAX_INPUT_PIXELS.
bool jpeg_decoder_scales(IWICImagingFactory* factory) {
  Com<IWICBitmapDecoder> decoder;
  Com<IWICStream> stream;
  Com<IWICBitmapFrameDecode> frame;
  Com<IWICBitmapSourceTransform> transform;
  BOOL supported = FALSE;
  return SUCCEEDED(factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, decoder.out())) &&
         SUCCEEDED(factory->CreateStream(stream.out())) &&
         SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(PROBE_JPEG), sizeof PROBE_JPEG)) &&
         SUCCEEDED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)) &&
         SUCCEEDED(decoder->GetFrame(0, frame.out())) &&
         SUCCEEDED(frame->QueryInterface(IID_SOURCE_TRANSFORM, transform.out_void())) &&
         SUCCEEDED(transform->DoesSupportTransform(WICBitmapTransformRotate0, &supported)) &&
         supported;
}

// The orientation that WIC's metadata reader gives, else the one in the
// file's EXIF data; 1 to 8.
int orientation_of(IWICBitmapFrameDecode* frame, PictureFormat format, const uint8_t* data,
                   size_t size) {
  Com<IWICMetadataQueryReader> query;
  if (SUCCEEDED(frame->GetMetadataQueryReader(query.out()))) {
    PROPVARIANT value;
    PropVariantInit(&value);
    int found = 0;
    if (SUCCEEDED(query->GetMetadataByName(L"System.Photo.Orientation", &value)) &&
        value.vt == VT_UI2 && value.uiVal >= 1 && value.uiVal <= 8) {
      found = value.uiVal;
    }
    PropVariantClear(&value);
    if (found != 0) return found;
  }
  return exif_orientation(format, data, size);
}

// The frame decoded by the decoder itself at a size of at least width /
// largest x height / largest (what placing needs) near width / shrink x
// height / shrink, as a bitmap in memory in the decoder's own pixel format.
// False when the decoder cannot scale (the caller shrinks as it copies).
bool decoded_shrunk(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, UINT width,
                    UINT height, int32_t shrink, double largest, Com<IWICBitmap>* bitmap) {
  Com<IWICBitmapSourceTransform> transform;
  if (FAILED(frame->QueryInterface(IID_SOURCE_TRANSFORM, transform.out_void()))) return false;
  UINT w = static_cast<UINT>(shrunk_side(static_cast<int32_t>(width), shrink));
  UINT h = static_cast<UINT>(shrunk_side(static_cast<int32_t>(height), shrink));
  if (FAILED(transform->GetClosestSize(&w, &h)) || w == 0 || h == 0 || w >= width ||
      h >= height || w * largest < width || h * largest < height ||
      beyond_bounds(w, h, MAX_INPUT_PIXELS)) {
    return false;
  }
  WICPixelFormatGUID format;
  Com<IWICComponentInfo> info;
  Com<IWICPixelFormatInfo> format_info;
  UINT bits = 0;
  if (FAILED(frame->GetPixelFormat(&format)) ||
      FAILED(transform->GetClosestPixelFormat(&format)) ||
      FAILED(factory->CreateComponentInfo(format, info.out())) ||
      FAILED(info->QueryInterface(IID_IWICPixelFormatInfo, format_info.out_void())) ||
      FAILED(format_info->GetBitsPerPixel(&bits)) || bits == 0) {
    return false;
  }
  const uint64_t stride = (static_cast<uint64_t>(w) * bits + 31) / 32 * 4;
  const uint64_t bytes = stride * h;
  if (bytes > UINT_MAX) return false;
  Block<BYTE> pixels = allocate_zeroed<BYTE>(static_cast<size_t>(bytes));
  return pixels &&
         SUCCEEDED(transform->CopyPixels(nullptr, w, h, &format, WICBitmapTransformRotate0,
                                         static_cast<UINT>(stride), static_cast<UINT>(bytes),
                                         pixels.get())) &&
         SUCCEEDED(factory->CreateBitmapFromMemory(w, h, format, static_cast<UINT>(stride),
                                                   static_cast<UINT>(bytes), pixels.get(),
                                                   bitmap->out()));
}

// `bgra` taken from the frame's embedded ICC profile to sRGB, in *srgb.
// False when the frame has no profile or it cannot be used.
bool to_srgb(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, IWICBitmapSource* bgra,
             Com<IWICColorTransform>* srgb) {
  UINT count = 0;
  if (FAILED(frame->GetColorContexts(0, nullptr, &count)) || count == 0) return false;
  count = std::min(count, MOST_COLOUR_CONTEXTS);
  std::vector<Com<IWICColorContext>> contexts(count);
  std::vector<IWICColorContext*> raw(count);
  for (UINT i = 0; i < count; ++i) {
    if (FAILED(factory->CreateColorContext(contexts[i].out()))) return false;
    raw[i] = contexts[i].get();
  }
  UINT got = 0;
  if (FAILED(frame->GetColorContexts(count, raw.data(), &got))) return false;
  IWICColorContext* profile = nullptr;
  for (UINT i = 0; i < std::min(got, count) && profile == nullptr; ++i) {
    WICColorContextType type;
    if (SUCCEEDED(raw[i]->GetType(&type)) && type == WICColorContextProfile) profile = raw[i];
  }
  Com<IWICColorContext> target;
  return profile != nullptr && SUCCEEDED(factory->CreateColorContext(target.out())) &&
         SUCCEEDED(target->InitializeFromExifColorSpace(1)) &&  // 1: sRGB
         SUCCEEDED(factory->CreateColorTransformer(srgb->out())) &&
         SUCCEEDED((*srgb)->Initialize(bgra, profile, target.get(), GUID_WICPixelFormat32bppBGRA));
}

// The whole of `source` (32-bit BGRA) in *image. S_OK or the failure.
HRESULT copy_whole(IWICBitmapSource* source, UINT width, UINT height, RgbaImage* image) {
  const uint64_t bytes = 4ull * width * height;
  if (bytes > UINT_MAX) return E_OUTOFMEMORY;
  RgbaImage result;
  result.width = static_cast<int32_t>(width);
  result.height = static_cast<int32_t>(height);
  result.pixels = allocate_zeroed<uint8_t>(static_cast<size_t>(bytes));
  if (!result.pixels) return E_OUTOFMEMORY;
  const HRESULT hr = source->CopyPixels(nullptr, 4 * width, static_cast<UINT>(bytes),
                                        result.pixels.get());
  if (SUCCEEDED(hr)) *image = std::move(result);
  return hr;
}

// `source` (32-bit BGRA) shrunk by `shrink` as it is copied, one strip of
// `shrink` rows at a time, in *image. S_OK or the failure.
HRESULT copy_shrunk(IWICBitmapSource* source, UINT width, UINT height, int32_t shrink,
                    RgbaImage* image) {
  RgbaImage result;
  result.width = shrunk_side(static_cast<int32_t>(width), shrink);
  result.height = shrunk_side(static_cast<int32_t>(height), shrink);
  result.pixels = allocate_zeroed<uint8_t>(4 * static_cast<size_t>(result.width) * result.height);
  const size_t stride = 4 * static_cast<size_t>(width);
  Block<uint8_t> strip = allocate_zeroed<uint8_t>(stride * static_cast<size_t>(shrink));
  if (!result.pixels || !strip) return E_OUTOFMEMORY;
  for (int32_t r = 0; r < result.height; ++r) {
    const int32_t top = r * shrink;
    const int32_t rows = std::min(shrink, static_cast<int32_t>(height) - top);
    const WICRect rect = {0, top, static_cast<INT>(width), rows};
    const HRESULT hr = source->CopyPixels(&rect, static_cast<UINT>(stride),
                                          static_cast<UINT>(stride * static_cast<size_t>(rows)),
                                          strip.get());
    if (FAILED(hr)) return hr;
    shrink_strip(strip.get(), stride, static_cast<int32_t>(width), rows, shrink,
                 result.pixels.get() + 4 * static_cast<size_t>(r) * result.width);
  }
  *image = std::move(result);
  return S_OK;
}

// A GIF's first frame on its canvas, transparent around it, when the
// decoder gave the frame alone. 0 or PICTURE_ERR_NOMEM.
int onto_canvas(const GifFrame& gif, RgbaImage* image) {
  if (image->width != gif.width || image->height != gif.height ||
      (gif.canvas_width == gif.width && gif.canvas_height == gif.height)) {
    return 0;
  }
  RgbaImage canvas;
  canvas.width = gif.canvas_width;
  canvas.height = gif.canvas_height;
  canvas.pixels = allocate_zeroed<uint8_t>(4 * static_cast<size_t>(canvas.width) * canvas.height);
  if (!canvas.pixels) return PICTURE_ERR_NOMEM;
  for (int32_t r = 0; r < gif.height; ++r) {
    std::memcpy(canvas.pixels.get() +
                    4 * ((static_cast<size_t>(gif.top) + r) * canvas.width + gif.left),
                image->pixels.get() + 4 * static_cast<size_t>(r) * image->width,
                4 * static_cast<size_t>(gif.width));
  }
  *image = std::move(canvas);
  return 0;
}

void bgra_to_rgba(RgbaImage* image) {
  uint8_t* p = image->pixels.get();
  const size_t pixels = static_cast<size_t>(image->width) * image->height;
  for (size_t i = 0; i < pixels; ++i, p += 4) std::swap(p[0], p[2]);
}

}  // namespace

bool picture_formats_available() { return true; }

PictureDecoders picture_decoders() { return PictureDecoders::WINDOWS; }

void picture_use_module(const char*) {}

// A pipe is in input.head whole (read_picture); a file that seeks is
// mapped, or read whole where it cannot be.
int decode_picture(PictureFormat format, PictureInput& input, const Placement& placement,
                   RgbaImage* image, PictureInfo* info, std::string* reason) {
  if (format == PictureFormat::SVG) return PICTURE_ERR_SVG_NOT_READ;
  const GUID* container = container_of(format);
  if (container == nullptr) {
    *reason = "not a picture in a format read here";
    return PICTURE_ERR_UNREADABLE;
  }
  MappedFile mapped;
  if (input.seekable) mapped.map(input.fd, input.start);
  if (input.seekable && mapped.data() == nullptr) {
    input.head.clear();
    if (read_input_bytes(input, WINDOWS_MOST_BYTES, reason) != 0) return PICTURE_ERR_UNREADABLE;
  }
  const uint8_t* const data = mapped.data() != nullptr ? mapped.data() : input.head.data();
  const size_t size = mapped.data() != nullptr ? mapped.size() : input.head.size();
  if (size > UINT_MAX) {
    *reason = "the file is larger than the Windows decoders take (4 GiB)";
    return PICTURE_ERR_UNREADABLE;
  }
  DeclaredSize declared;
  if (declared_size(format, data, size, &declared, reason) != 0) return PICTURE_ERR_UNREADABLE;
  const bool over = beyond_bounds(declared.width, declared.height, MAX_INPUT_PIXELS);
  if (over && (format != PictureFormat::JPEG ||
               beyond_bounds(declared.width, declared.height, MAX_STORED_PIXELS))) {
    return refuse_too_large(declared.width, declared.height, info, reason);
  }

  Apartment apartment;
  Com<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, factory.out_void());
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    *reason = std::string("the Windows Imaging Component cannot be started (") + code + ")";
    return PICTURE_ERR_UNREADABLE;
  }
  if (over && !jpeg_decoder_scales(factory.get())) {
    return refuse_too_large(declared.width, declared.height, info, reason);
  }
  const int64_t stored_bound = over ? MAX_STORED_PIXELS : MAX_INPUT_PIXELS;
  Com<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoder(*container, nullptr, decoder.out());
  if (hr == WINCODEC_ERR_COMPONENTNOTFOUND) {
    info->format = picture_format_name(format);
    return PICTURE_ERR_NO_CODEC;
  }
  Com<IWICStream> stream;
  Com<IWICBitmapFrameDecode> frame;
  UINT width = 0, height = 0;
  if (FAILED(hr) || FAILED(hr = factory->CreateStream(stream.out())) ||
      FAILED(hr = stream->InitializeFromMemory(const_cast<BYTE*>(data),
                                               static_cast<DWORD>(size))) ||
      FAILED(hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand)) ||
      FAILED(hr = decoder->GetFrame(0, frame.out())) ||
      FAILED(hr = frame->GetSize(&width, &height))) {
    return status_of(format, hr, reason);
  }
  if (beyond_bounds(width, height, stored_bound)) {
    return refuse_too_large(width, height, info, reason);
  }
  if (width == 0 || height == 0) {
    *reason = "the picture has no pixels";
    return PICTURE_ERR_UNREADABLE;
  }
  const int orientation = orientation_of(frame.get(), format, data, size);

  // Decoded shrunk where placing throws the pixels away anyway.
  const bool turned = orientation >= 5;
  const double largest = largest_shrink(static_cast<int32_t>(turned ? height : width),
                                        static_cast<int32_t>(turned ? width : height), placement);
  int32_t shrink = scales(format) ? decoder_shrink(largest) : 1;
  IWICBitmapSource* source = frame.get();
  Com<IWICBitmap> scaled;
  if (shrink > 1 && decoded_shrunk(factory.get(), frame.get(), width, height, shrink, largest,
                                   &scaled)) {
    source = scaled.get();
    shrink = 1;
  } else if (beyond_bounds(width, height, MAX_INPUT_PIXELS)) {
    return refuse_too_large(width, height, info, reason);  // it would be decoded whole first
  }

  Com<IWICFormatConverter> converter;
  if (FAILED(hr = factory->CreateFormatConverter(converter.out())) ||
      FAILED(hr = converter->Initialize(source, GUID_WICPixelFormat32bppBGRA,
                                        WICBitmapDitherTypeNone, nullptr, 0.0,
                                        WICBitmapPaletteTypeCustom))) {
    return status_of(format, hr, reason);
  }
  IWICBitmapSource* bgra = converter.get();
  Com<IWICColorTransform> srgb;
  if (to_srgb(factory.get(), frame.get(), bgra, &srgb)) bgra = srgb.get();
  UINT source_width = 0, source_height = 0;
  if (FAILED(hr = bgra->GetSize(&source_width, &source_height))) return status_of(format, hr, reason);

  RgbaImage result;
  hr = shrink > 1 ? copy_shrunk(bgra, source_width, source_height, shrink, &result)
                  : copy_whole(bgra, source_width, source_height, &result);
  if (FAILED(hr)) return status_of(format, hr, reason);
  int32_t stored_width = static_cast<int32_t>(width), stored_height = static_cast<int32_t>(height);
  GifFrame gif;
  if (format == PictureFormat::GIF && gif_first_frame(data, size, &gif) == 0) {
    if (onto_canvas(gif, &result) != 0) return PICTURE_ERR_NOMEM;
    stored_width = std::max(stored_width, gif.canvas_width);
    stored_height = std::max(stored_height, gif.canvas_height);
  }
  bgra_to_rgba(&result);
  if (orient_picture(&result, orientation) != 0) return PICTURE_ERR_NOMEM;
  *image = std::move(result);
  info->width = stored_width;
  info->height = stored_height;
  info->format = picture_format_name(format);
  info->orientation = orientation;
  return 0;
}
