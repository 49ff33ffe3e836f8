/*
 * Turns PNG images stored as RCDATA resources into 32-bit top-down GDI bitmaps. decodePng loads
 * the resource bytes, has WIC decode the first frame and convert it to the requested pixel format,
 * then copies the pixels out; dibSection copies them into a DIB section. PngResourceBitmap keeps
 * premultiplied alpha for AlphaBlend, while PngResourceIcon uses straight alpha and an empty mask
 * to build an icon. CoCreateInstance needs COM started on the calling thread.
 */
#include "gui_windows_images.h"

#include <wincodec.h>

#include <cstdint>
#include <vector>

namespace quillmore {

namespace {

// Releases a COM interface when the scope ends.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  // Hands the pointer's address to a WIC call that fills it.
  T** out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

struct Pixels {
  UINT width = 0, height = 0;
  std::vector<std::uint8_t> bgra;  // top-down rows of width * 4 bytes
};

// Returns false at the first failing step; images wider or taller than 4096 are refused, which
// keeps the buffer at no more than 4096 * 4 * 4096 bytes, or 64 MiB.
bool decodePng(int id, const GUID& format, Pixels& out) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!found) return false;
  HGLOBAL loaded = LoadResource(module, found);
  DWORD size = SizeofResource(module, found);
  // Resource memory stays mapped with the module and needs no freeing.
  auto* data = static_cast<BYTE*>(LockResource(loaded));
  if (!data || size == 0) return false;

  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out())))) {
    return false;
  }
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapSource> converted;
  if (FAILED(factory->CreateStream(stream.out())) ||
      FAILED(stream->InitializeFromMemory(data, size)) ||
      FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad,
                                              decoder.out())) ||
      FAILED(decoder->GetFrame(0, frame.out())) ||
      FAILED(WICConvertBitmapSource(format, frame.get(), converted.out())) ||
      FAILED(converted->GetSize(&out.width, &out.height)) || out.width == 0 || out.height == 0 ||
      out.width > 4096 || out.height > 4096) {
    return false;
  }
  // Four bytes per pixel with no row padding: a 333-pixel row is 1332 bytes.
  UINT stride = out.width * 4;
  out.bgra.resize(static_cast<std::size_t>(stride) * out.height);
  return SUCCEEDED(converted->CopyPixels(nullptr, stride, static_cast<UINT>(out.bgra.size()),
                                         out.bgra.data()));
}

HBITMAP dibSection(const Pixels& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = static_cast<LONG>(pixels.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(pixels.height);  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) return nullptr;
  // 32-bit DIB rows need no padding, so the decoded rows copy across unchanged.
  std::copy(pixels.bgra.begin(), pixels.bgra.end(), static_cast<std::uint8_t*>(bits));
  return bitmap;
}

}  // namespace

HBITMAP PngResourceBitmap(int id) {
  Pixels pixels;
  if (!decodePng(id, GUID_WICPixelFormat32bppPBGRA, pixels)) return nullptr;
  return dibSection(pixels);
}

// Uses straight (not premultiplied) alpha, as icons expect.
HICON PngResourceIcon(int id) {
  Pixels pixels;
  if (!decodePng(id, GUID_WICPixelFormat32bppBGRA, pixels)) return nullptr;
  HBITMAP color = dibSection(pixels);
  if (!color) return nullptr;
  // The alpha channel carries the shape; the mask only has to be there.
  std::vector<std::uint8_t> zeros(((pixels.width + 15) / 16) * 2 * pixels.height, 0);
  HBITMAP mask = CreateBitmap(static_cast<int>(pixels.width), static_cast<int>(pixels.height), 1,
                              1, zeros.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = mask ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies the bitmaps, so both are freed whether or not it succeeded.
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return icon;
}

}  // namespace quillmore
