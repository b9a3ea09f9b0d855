#pragma once
// The span program's code between raw pixels and colour values: the
// destination read and write, decoding a raw value by a surface's channels,
// and encoding a colour value for the destination, plain or with the
// ordered dither. Every choice (bit depth, masks, shifts) is made here while
// generating, so the code holds only the path that applies.
//
// Registers: EAX holds the raw value, RDI the destination pixel; EDX, ESI,
// EBX, EBP and R8 to R11 are scratch. Colour values are operands in the
// machine (R12) and the unit's tables (R13).

#include <cstdint>

#include "render/QKREmitter.h"
#include "render/QKRMachine.h"

// Channel k (red, green, blue, alpha) of an RGB surface.
const TQKR_Channel& ChannelOf(const TQKR_Surface& surface, int k);

// Whether channel k (0 red, 1 green, 2 blue, 3 alpha) is in the mask.
inline bool Has(std::uint8_t mask, int k) { return (mask >> k & 1) != 0; }

// mm := a 64-bit constant of the code, through RSI.
inline void EmitLoadConstant(TQKREmitter& e, TQKRReg mm, std::uint64_t value) {
  e.Mov(Rsi, std::int64_t(value));
  e.Movq(mm, Rsi);
}

// The bits of result that code making the words `made` (their integer
// bytes) and `replaced` (whole) keeps: the fraction bytes of the made
// words and every other word whole.
std::uint64_t KeptBits(const TQKRColor& result, std::uint8_t made, std::uint8_t replaced);

// Operands inside a colour value: the integer (high) byte of word k, word
// k, the two words from k, and all four.
inline TQKRMem IntegerByte(const TQKRColor& color, int k) {
  return BytePtr(static_cast<const void*>(reinterpret_cast<const std::uint8_t*>(&color[k]) + 1));
}
inline TQKRMem ColorWord(const TQKRColor& color, int k) { return WordPtr(static_cast<const void*>(&color[k])); }
inline TQKRMem ColorPair(const TQKRColor& color, int k) { return DwordPtr(static_cast<const void*>(&color[k])); }
inline TQKRMem ColorWhole(const TQKRColor& color) { return QwordPtr(static_cast<const void*>(&color)); }

// The byte of the pixel that the channel fills whole (its 8-bit value is
// that byte), or -1.
int WholeByte(const TQKR_Channel& channel);

// row := row * pitch in the 64-bit register row (which holds a signed row
// number): a shift when |pitch| is a power of two, else a multiplication, so
// the address is exact for every pitch.
void EmitRowOffset(TQKREmitter& e, TQKRReg row, std::int32_t pitch, std::uint32_t pitchLog2);

// EAX := the destination pixel at RDI, zero-extended (0 for depths without
// a pixel read).
void EmitDestRead(TQKREmitter& e, const TQKR_Surface& dest);
// The destination pixel at RDI := EAX; only the pixel's own bytes.
void EmitRawWrite(TQKREmitter& e, const TQKR_Surface& dest);

// A colour value made in a 64-bit register and stored whole, so that the
// reads of it that follow take their bytes straight from one store. Words
// and bytes not made here are what the result holds while generating: the
// program's result values change only where their own node's code writes
// them, so that is what they hold whenever the code runs.
class TQKRValueBuilder {
public:
  // Both registers 64-bit; temp is needed from the second computed word on.
  TQKRValueBuilder(TQKREmitter& e, TQKRReg accumulator, TQKRReg temp);
  void Word(int k, std::uint16_t word);  // known while generating
  // The integer byte of word k := an 8-bit value in a 64-bit register
  // (which is changed), a byte in memory, or a channel of the raw value in
  // EAX.
  void IntegerByte(int k, TQKRReg value);
  void IntegerByte(int k, const TQKRMem& byte);
  void Channel(int k, const TQKR_Channel& channel);
  // Words k and k + 1, whole, := the low 32 bits of a 64-bit register
  // (which is changed; its high half zero).
  void Words(int k, TQKRReg value);
  void Store(const TQKRColor& result);

private:
  void Place(TQKRReg value, int shift);
  void Add(int k, TQKRReg value, int at);
  TQKRReg Target() const;
  bool Started() const { return Computed || Whole; }

  TQKREmitter& E;
  TQKRReg Accumulator, Temp;
  std::uint64_t Known = 0;
  std::uint8_t KnownWords = 0, Computed = 0, Whole = 0;
};

// The channels of mask of the raw value in EAX into result: the integer
// byte of each word the surface has, the whole word of defaults for each it
// lacks, as one value (see TQKRValueBuilder). EAX is kept.
void EmitDecode(TQKREmitter& e, const TQKR_Surface& surface, const TQKRColor& result, const TQKRColor& defaults,
                std::uint8_t mask);

// EAX := the destination's raw value of color's channels in mask: each
// integer byte placed by its channel. An indexed destination takes the
// index of the palette entry nearest to the colour's red, green and blue
// (its records hold an index and an alpha, not colours).
void EmitEncode(TQKREmitter& e, const TQKR_Surface& dest, const TQKRColor& color, std::uint8_t mask);
// The same with the ordered dither at the machine's X and Y (RGB only).
void EmitDitheredEncode(TQKREmitter& e, const TQKRMachine& m, const TQKRColor& color, std::uint8_t mask);
// The dithered encode when the machine dithers an RGB destination, else the
// encode; the caller then emits the raw write.
void EmitStore(TQKREmitter& e, const TQKRMachine& m, const TQKRColor& color, std::uint8_t mask);
