/*
 * Builds short machine-code programs and checks them by running them and by comparing their
 * disassembly, together with the page permissions of the memory they live in. Instructions gather
 * in an emitter, and Finish then places them in an executable memory object, whose base can be
 * called or disassembled from then on. Operands given as absolute addresses need their region
 * registered with AddBase beforehand, and a program that runs must load the base register itself.
 * Size and range checks need no finished program, so those emitters are simply dropped.
 */
#include "render/QKREmitter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "render/QKRExecMemory.h"
#include "render/tests/QKRCodeTest.h"

namespace {

using TIntFunc = int (*)(int);

// The cast relies on the x86-64 System V convention: the int argument arrives in edi and the
// result is taken from eax, so each program run here leaves its answer there.
TIntFunc AsFunc(const TQKRExecMemory& memory) { return reinterpret_cast<TIntFunc>(memory.Base()); }

std::string Code(const TQKRExecMemory& memory, std::size_t size) { return Disassemble(memory.Base(), size); }

TEST(QKRExecMemory, IsNeverWritableAndExecutableAtOnce) {
  const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
  // A size off a page boundary shows the rounding: 3 pages less 100 bytes gives a capacity of 3
  // whole pages.
  TQKRExecMemory memory(3 * page - 100);
  ASSERT_NE(memory.Base(), nullptr);
  EXPECT_EQ(memory.Capacity(), 3 * page);
  EXPECT_EQ(MappingPermissions(memory.Base()), "r--p");
  ASSERT_NE(memory.BeginWrite(page + 1), nullptr);  // the two pages that hold it
  EXPECT_EQ(MappingPermissions(memory.Base()), "rw-p");
  EXPECT_EQ(MappingPermissions(memory.Base() + page), "rw-p");
  EXPECT_EQ(MappingPermissions(memory.Base() + 2 * page), "r--p");
  memory.Base()[0] = 0xC3;  // ret
  ASSERT_TRUE(memory.EndWrite());
  EXPECT_EQ(MappingPermissions(memory.Base()), "r-xp");
  EXPECT_EQ(MappingPermissions(memory.Base() + page), "r-xp");
  // One byte over the capacity gives null and opens no write, so the EndWrite that follows has
  // nothing to close and reports false.
  EXPECT_EQ(memory.BeginWrite(3 * page + 1), nullptr);
  EXPECT_FALSE(memory.EndWrite());
}

TEST(QKREmitter, GeneratedCodeRunsAtItsMemory) {
  TQKRExecMemory memory(4096);
  // The same code twice (left in place the second time), then other code
  // of the same length over it.
  for (const std::int32_t add : {7, 7, 9}) {
    TQKREmitter e;
    // The third argument acts as a shift, not a factor: 1 gives rdi + rdi*2 + add, so an input of
    // 5 yields 15 + add.
    e.Lea(Eax, DwordPtr(Rdi, Rdi, 1, add));  // 3 x + add
    e.Ret();
    e.Finish(memory);
    EXPECT_EQ(AsFunc(memory)(5), 15 + add);
    EXPECT_EQ(MappingPermissions(memory.Base()), "r-xp");
  }
}

// Absolute addresses become [base register + offset] inside their region.
TEST(QKREmitter, AbsoluteOperandsGoThroughTheirBaseRegister) {
  // The layout fixes the offsets expected in the disassembly: three ints of padding put Value at
  // 0xc and Table at 0x10, 20 bytes in all.
  struct {
    std::int32_t Pad[3];
    std::int32_t Value;
    std::uint8_t Table[4];
  } data{{}, 40, {10, 20, 30, 40}};
  TQKRExecMemory memory(4096);
  TQKREmitter e;
  e.AddBase(&data, sizeof data, R12);
  // R12 is callee-saved, so the program must restore it before returning to C++.
  e.Push(R12);
  // AddBase makes operands relative to R12 but emits no load of it; without this move the program
  // would read through whatever the caller left there.
  e.Mov(R12, std::int64_t(reinterpret_cast<std::uintptr_t>(&data)));
  e.Movzx(Eax, BytePtr(&data.Table[0], Rdi));
  e.Add(Eax, DwordPtr(&data.Value));
  e.Pop(R12);
  e.Ret();
  e.Finish(memory);
  // Table[2] is 30, and adding Value, 40, gives 70.
  EXPECT_EQ(AsFunc(memory)(2), 70);
  EXPECT_NE(Code(memory, e.Offset()).find("movzx  eax,BYTE PTR [r12+rdi*1+0x10]"), std::string::npos)
      << Code(memory, e.Offset());
  EXPECT_NE(Code(memory, e.Offset()).find("add    eax,DWORD PTR [r12+0xc]"), std::string::npos);

  TQKREmitter outside;
  outside.AddBase(&data, sizeof data, R12);
  int elsewhere = 0;
  EXPECT_THROW(outside.Mov(Eax, DwordPtr(&elsewhere)), EQKREmitterError);
  // The address itself lies inside, but four bytes from offset 18 end at 22, past the region's 20.
  EXPECT_THROW(outside.Mov(Eax, DwordPtr(&data.Table[2])), EQKREmitterError) << "runs past the region";
}

// Backward jumps take the 2-byte form while the distance from the end of
// that form lies in -127..127, and the near form (6 bytes, JMP 5) beyond.
TEST(QKREmitter, JumpsChooseTheShortFormByDistance) {
  // With 125 fillers the end of a 2-byte jump lies 127 bytes after the target, the last distance
  // for the short form; 126 makes it 128 and selects the near form.
  struct TCase {
    int Filler;  // one-byte instructions between the target and the jump
    bool Conditional;
    std::size_t Size;
  } cases[] = {{0, true, 2}, {125, true, 2}, {126, true, 6}, {300, true, 6}, {125, false, 2}, {126, false, 5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filler);
    TQKREmitter e;
    TQKRLabel target = e.NewLabel();
    e.Bind(target);
    for (int i = 0; i < c.Filler; ++i)
      e.Ret();
    const std::size_t before = e.Offset();
    if (c.Conditional)
      e.Jle(target);
    else
      e.Jmp(target);
    EXPECT_EQ(e.Offset() - before, c.Size);
  }
}

TEST(QKREmitter, MMXInstructionsAreEncodedAndNoted) {
  std::uint16_t words[8] = {};
  TQKRExecMemory memory(4096);
  TQKREmitter e;
  e.AddBase(words, sizeof words, R12);
  e.Movq(Mm0, QwordPtr(&words[0]));
  EXPECT_TRUE(e.UsedMMX());
  e.Paddw(Mm0, QwordPtr(&words[4]));
  e.Punpcklbw(Mm1, Mm0);
  e.Pmullw(Mm1, Mm0);
  e.Psrlw(Mm1, 8);
  e.Packuswb(Mm1, Mm1);
  e.Movd(Eax, Mm1);
  e.Emms();
  e.Ret();
  e.Finish(memory);
  // The whole listing is compared, so the size passed must be the emitter's offset; more would
  // decode the bytes after the code. This program is not called, which is why it loads no base
  // into R12.
  EXPECT_EQ(Code(memory, e.Offset()),
            "movq   mm0,QWORD PTR [r12]\n"
            "paddw  mm0,QWORD PTR [r12+0x8]\n"
            "punpcklbw mm1,mm0\n"
            "pmullw mm1,mm0\n"
            "psrlw  mm1,0x8\n"
            "packuswb mm1,mm1\n"
            "movd   eax,mm1\n"
            "emms\n"
            "ret\n");

  TQKREmitter plain;
  plain.Mov(Eax, 1);
  EXPECT_FALSE(plain.UsedMMX());
}

// XMM registers need no EMMS, so they leave UsedMMX unset.
TEST(QKREmitter, SSE2InstructionsAreEncodedWithoutMMX) {
  std::uint16_t words[4] = {3, 5, 7, 11};
  TQKRExecMemory memory(4096);
  TQKREmitter e;
  e.AddBase(words, sizeof words, R12);
  e.Push(R12);
  e.Mov(R12, std::int64_t(reinterpret_cast<std::uintptr_t>(words)));
  e.Movq(Xmm0, QwordPtr(&words[0]));
  // Replaces word 1, the 5, with the argument's low word, so the result depends on the input.
  e.Pinsrw(Xmm0, Edi, 1);     // 3, x, 7, 11
  e.Movdqa(Xmm1, Xmm0);
  e.Pmaddwd(Xmm1, Xmm0);      // 9 + x * x, 170
  e.Pshufd(Xmm2, Xmm1, 0x01);  // 170, 9 + x * x
  e.Pslld(Xmm1, 4);
  e.Paddd(Xmm1, Xmm2);        // 16 (9 + x * x) + 170, 2720 + 9 + x * x
  // Comparing a register with itself sets every bit whatever it held, so Xmm3 needs no earlier
  // load.
  e.Pcmpeqd(Xmm3, Xmm3);
  e.Psrad(Xmm3, 31);          // -1 in every dword
  e.Pxor(Xmm1, Xmm3);         // the complements
  e.Psrad(Xmm1, 1);
  e.Packssdw(Xmm1, Xmm1);
  e.Pshuflw(Xmm1, Xmm1, 0x01);  // the second word, then the first
  e.Movd(Eax, Xmm1);
  e.Pop(R12);
  e.Ret();
  EXPECT_FALSE(e.UsedMMX());
  e.Finish(memory);
  // For x = 2 the sums are 16 * 13 + 170 = 378 and 2720 + 13 = 2733. Their complements, -379 and
  // -2734, shift arithmetically to -190 and -1367. Both fit in 16 bits, so the signed pack does
  // not saturate them, and the shuffle puts -1367 in the low half of eax.
  const int x = 2, first = ~(16 * (9 + x * x) + 170) >> 1, second = ~(2720 + 9 + x * x) >> 1;
  EXPECT_EQ(AsFunc(memory)(x), int(std::uint16_t(second) | std::uint32_t(first) << 16));
  EXPECT_NE(Code(memory, e.Offset()).find("movq   xmm0,QWORD PTR [r12]\n"
                                          "pinsrw xmm0,edi,0x1\n"
                                          "movdqa xmm1,xmm0\n"
                                          "pmaddwd xmm1,xmm0\n"
                                          "pshufd xmm2,xmm1,0x1\n"
                                          "pslld  xmm1,0x4\n"
                                          "paddd  xmm1,xmm2\n"
                                          "pcmpeqd xmm3,xmm3\n"
                                          "psrad  xmm3,0x1f\n"
                                          "pxor   xmm1,xmm3\n"
                                          "psrad  xmm1,0x1\n"
                                          "packssdw xmm1,xmm1\n"
                                          "pshuflw xmm1,xmm1,0x1\n"
                                          "movd   eax,xmm1\n"),
            std::string::npos)
      << Code(memory, e.Offset());
}

// Data placed after the code, aligned, and read through its label.
TEST(QKREmitter, DataAfterTheCodeIsReadThroughItsLabel) {
  const std::uint32_t data[4] = {10, 20, 30, 40};
  TQKRExecMemory memory(4096);
  TQKREmitter e;
  const TQKRLabel at = e.NewLabel();
  // The label is used before its data has a place; Data binds it later, and the reference must
  // resolve to that spot. Byte offset 8 selects the third value, 30.
  e.Mov(Eax, LabelPtr(4, at, 8));
  e.Movdqu(Xmm0, LabelPtr(16, at));
  e.Movd(Ecx, Xmm0);
  e.Add(Eax, Ecx);
  e.Add(Eax, Edi);
  e.Ret();
  e.Data(at, data, sizeof data, 32);
  e.Finish(memory);
  // 30 from the offset read, 10 from the low dword of the 16-byte load, and the argument 1 make
  // 41.
  EXPECT_EQ(AsFunc(memory)(1), 41);
  EXPECT_EQ(e.LabelOffset(at) % 32, 0u);
  EXPECT_EQ(std::memcmp(memory.Base() + e.LabelOffset(at), data, sizeof data), 0);
}

// Code larger than the memory is refused before anything is written: the
// program that was there still runs.
TEST(QKREmitter, CodeLargerThanItsMemoryIsRefused) {
  // A request of one byte still yields a full page, so the loop below measures against Capacity,
  // not the size asked for.
  TQKRExecMemory memory(1);
  TQKREmitter first;
  first.Mov(Eax, 7);
  first.Ret();
  first.Finish(memory);

  TQKREmitter large;
  while (large.Offset() <= memory.Capacity())
    large.Mov(Eax, 1);
  large.Ret();
  EXPECT_THROW(large.Finish(memory), EQKREmitterError);
  EXPECT_EQ(AsFunc(memory)(0), 7);
  // Still executable, so the refused Finish did not leave the pages open for writing.
  EXPECT_EQ(MappingPermissions(memory.Base()), "r-xp");
}

}  // namespace
