#pragma once
// The triangle case of the raster target, shared with the seed maker. An
// input whose first byte is kTriangleTag is one; any other is a span case.
//
//   the tag
//   the states (kStateBytes): flags (kTriangle... below), cull, texture
//       blend, frame blend, row mask (32 bits)
//   the destination (kDestBytes): format, width and height less 1, lead
//       and trail canary bytes, flags (bit 0: bottom-up)
//   four layers (kLayerBytes each): format (0: off, else 1 + an index into
//       the texture formats), width and height less 1 (16 bits each), layer
//       blend, blend, address (bit 0: no clip, bit 1: guarded before the
//       first byte rather than after the last), colour key enabled, colour
//       key (32 bits)
//   the vertices, kVertexBytes each, to the end: X, Y, the four layers' TU,
//       then their TV (doubles), diffuse and specular colours (32 bits)
//
// Everything is little-endian; an input cut short counts as zeros. Choices
// beyond their range are reduced by the target.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/ByteOrder.h"
#include "render/QKRTriangles.h"

namespace qk_fuzz {

inline constexpr std::uint8_t kTriangleTag = 0x54;  // 'T'
inline constexpr std::size_t kStateBytes = 8, kDestBytes = 6, kLayerBytes = 13;
inline constexpr std::size_t kVertexBytes = 2 * 8 + 2 * kQKRTextureLayerCount * 8 + 2 * 4;
inline constexpr std::size_t kTriangleHeaderBytes = 1 + kStateBytes + kDestBytes + kQKRTextureLayerCount * kLayerBytes;

// State flags.
inline constexpr std::uint8_t kTriangleDither = 1, kTriangleSpecular = 2, kTriangleTextured = 4,
                              kTriangleGouraud = 8, kTriangleBilinear = 16, kTriangleStrip = 32;

struct TTriangleLayer {
  std::uint8_t Format = 0;  // 0: off
  std::uint16_t Width = 0, Height = 0;
  std::uint8_t LayerBlend = 0, Blend = 0, Address = 0, KeyEnable = 0;
  std::uint32_t Key = 0;
};

struct TTriangleCase {
  std::uint8_t Flags = 0, Cull = 0, TextureBlend = 0, FrameBlend = 0;
  std::uint32_t RowMask = 0xFFFFFFFF;
  std::uint8_t DestFormat = 0, DestWidth = 0, DestHeight = 0, Lead = 0, Trail = 0, DestFlags = 0;
  TTriangleLayer Layers[kQKRTextureLayerCount];
  std::vector<TQKR_Vertex> Vertices;

  static bool Is(const std::uint8_t* data, std::size_t size) { return size > 0 && data[0] == kTriangleTag; }

  static TTriangleCase Parse(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    const std::size_t vertexCount = size > kTriangleHeaderBytes ? (size - kTriangleHeaderBytes) / kVertexBytes : 0;
    bytes.resize(kTriangleHeaderBytes + vertexCount * kVertexBytes);
    TReader in{bytes.data() + 1};
    TTriangleCase c;
    c.Flags = in.Byte(), c.Cull = in.Byte(), c.TextureBlend = in.Byte(), c.FrameBlend = in.Byte();
    c.RowMask = in.Get<std::uint32_t>();
    c.DestFormat = in.Byte(), c.DestWidth = in.Byte(), c.DestHeight = in.Byte();
    c.Lead = in.Byte(), c.Trail = in.Byte(), c.DestFlags = in.Byte();
    for (TTriangleLayer& layer : c.Layers) {
      layer.Format = in.Byte();
      layer.Width = in.Get<std::uint16_t>(), layer.Height = in.Get<std::uint16_t>();
      layer.LayerBlend = in.Byte(), layer.Blend = in.Byte(), layer.Address = in.Byte(), layer.KeyEnable = in.Byte();
      layer.Key = in.Get<std::uint32_t>();
    }
    c.Vertices.resize(vertexCount);
    for (TQKR_Vertex& v : c.Vertices) {
      v = TQKR_Vertex{};
      v.X = in.Double(), v.Y = in.Double();
      for (double& u : v.TU) u = in.Double();
      for (double& t : v.TV) t = in.Double();
      v.DiffuseColor = in.Get<std::uint32_t>(), v.SpecularColor = in.Get<std::uint32_t>();
    }
    return c;
  }

  void AppendTo(std::vector<std::uint8_t>& out) const {
    TWriter w{out};
    w.Byte(kTriangleTag);
    w.Byte(Flags), w.Byte(Cull), w.Byte(TextureBlend), w.Byte(FrameBlend);
    w.Put(RowMask);
    w.Byte(DestFormat), w.Byte(DestWidth), w.Byte(DestHeight), w.Byte(Lead), w.Byte(Trail), w.Byte(DestFlags);
    for (const TTriangleLayer& layer : Layers) {
      w.Byte(layer.Format);
      w.Put(layer.Width), w.Put(layer.Height);
      w.Byte(layer.LayerBlend), w.Byte(layer.Blend), w.Byte(layer.Address), w.Byte(layer.KeyEnable);
      w.Put(layer.Key);
    }
    for (const TQKR_Vertex& v : Vertices) {
      w.Double(v.X), w.Double(v.Y);
      for (double u : v.TU) w.Double(u);
      for (double t : v.TV) w.Double(t);
      w.Put(v.DiffuseColor), w.Put(v.SpecularColor);
    }
  }

private:
  struct TReader {
    const std::uint8_t* At;
    std::uint8_t Byte() { return *At++; }
    template <class T>
    T Get() {
      const T value = GetLE<T>(At);
      At += sizeof(T);
      return value;
    }
    double Double() { return std::bit_cast<double>(Get<std::uint64_t>()); }
  };
  struct TWriter {
    std::vector<std::uint8_t>& Out;
    void Byte(std::uint8_t value) { Out.push_back(value); }
    template <class T>
    void Put(T value) {
      std::uint8_t bytes[sizeof(T)];
      PutLE<T>(bytes, value);
      Out.insert(Out.end(), bytes, bytes + sizeof(T));
    }
    void Double(double value) { Put(std::bit_cast<std::uint64_t>(value)); }
  };
};

}  // namespace qk_fuzz
