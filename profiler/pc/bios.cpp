/*
 * Carries out the BIOS services on the machine's state through the ServiceContext. Each handler
 * reads the caller's registers, then acts on the video, the console or the BIOS data area in guest
 * memory. It writes its results back to registers or caller flags and charges the clock. The data
 * area is the shared state: Initialise must run first to store the equipment word, the memory size
 * and the tick count for the time of day there. TimerTick, TimeOfDay and the free BiosTickCount
 * all read or write that same 32-bit count as two 16-bit words, low word first.
 */
#include "profiler/pc/bios.h"

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "profiler/pc/clock.h"

namespace m2::pc {
namespace {
constexpr std::uint16_t kEquipment = 0x0021;  // a diskette drive, 80x25 colour
}  // namespace

Bios::Bios(ServiceContext& context) : context_(context) {}

void Bios::Initialise() {
  Memory& m = context_.memory();
  // Equipment and MemorySize later hand back these two words exactly as stored here, so changing
  // either value changes what INT 11H and 12H report.
  m.Write16(kBiosDataSegment, 0x10, kEquipment);
  m.Write16(kBiosDataSegment, 0x13, 640);
  context_.video().Reset();
  // The time of day at start, as the BIOS reads it from the clock chip.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::uint32_t seconds = static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  // Seconds since local midnight become ticks, and the 64-bit product keeps the multiplication
  // from overflowing 32 bits: 12:00:00 is 43200 s, and 43200 * 1193180 / 65536 = 786520 ticks.
  SetTickCount(static_cast<std::uint32_t>(std::uint64_t{seconds} * 1193180 / 65536));
}

std::uint32_t BiosTickCount(const Memory& m) {
  // The high word sits two bytes above the low word, and together they make the 32-bit count.
  return m.Read16(kBiosDataSegment, kTickCountOffset) |
         (std::uint32_t{m.Read16(kBiosDataSegment, kTickCountOffset + 2)} << 16);
}

std::uint32_t Bios::TickCount() const { return BiosTickCount(context_.memory()); }

void Bios::SetTickCount(std::uint32_t ticks) {
  Memory& m = context_.memory();
  m.Write16(kBiosDataSegment, kTickCountOffset, static_cast<std::uint16_t>(ticks));
  m.Write16(kBiosDataSegment, kTickCountOffset + 2, static_cast<std::uint16_t>(ticks >> 16));
}

void Bios::TimerTick() {
  std::uint32_t ticks = TickCount() + 1;
  // On reaching kTicksPerDay the count starts over at zero and the byte at kMidnightOffset is set
  // to 1; TimeOfDay function 00H hands that byte back in AL and clears it.
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    context_.memory().Write8(kBiosDataSegment, kMidnightOffset, 1);
  }
  SetTickCount(ticks);
}

void Bios::CtrlBreak() {
  Memory& m = context_.memory();
  // Sets bit 7 of that byte and keeps its other bits as they were.
  m.Write8(kBiosDataSegment, 0x71, static_cast<std::uint8_t>(m.Read8(kBiosDataSegment, 0x71) | 0x80));
  context_.console().BreakKey();
}

void Bios::Video() {
  pc::Video& video = context_.video();
  Console& console = context_.console();
  std::uint16_t ax = context_.Get(Reg::AX);
  std::uint16_t bx = context_.Get(Reg::BX);
  std::uint16_t cx = context_.Get(Reg::CX);
  std::uint16_t dx = context_.Get(Reg::DX);
  auto al = static_cast<std::uint8_t>(ax);
  auto bh = static_cast<std::uint8_t>(bx >> 8);
  auto bl = static_cast<std::uint8_t>(bx);
  // Splits a register into row (high byte) and column (low byte); DX 0510H gives row 5, column 16.
  auto position = [](std::uint16_t rowColumn) {
    return pc::Video::Position{static_cast<std::uint8_t>(rowColumn >> 8), static_cast<std::uint8_t>(rowColumn)};
  };
  // Without a screen to show, the characters the program writes go to the
  // console stream, so that its output is not lost.
  auto toStream = [&](std::uint8_t c, std::uint16_t count) {
    if (console.ScreenShown()) return;
    for (std::uint16_t i = 0; i < count; ++i) std::fputc(c, console.output());
  };
  switch (ax >> 8) {
    case 0x00: {
      char name[8];
      // The name shows only the low seven bits of AL, but SetMode still gets the whole of AL.
      std::snprintf(name, sizeof name, "%02XH", al & 0x7F);
      if (!video.SetMode(al)) context_.Unsupported(std::string("video mode ") + name);
      else if (video.Graphics())
        context_.Notice(std::string("the program set video mode ") + name + "; graphics are not shown");
      break;
    }
    case 0x01: video.SetCursorShape(cx); break;
    case 0x02: video.SetCursor(bh, position(dx)); break;
    case 0x03: {
      pc::Video::Position at = video.Cursor(bh);
      context_.Set(Reg::DX, static_cast<std::uint16_t>((at.row << 8) | at.column));
      context_.Set(Reg::CX, video.CursorShape());
      break;
    }
    case 0x05: video.SetActivePage(al); break;
    case 0x06:
    // Function 06H passes true to Scroll and 07H passes false; the corners come from CX and DX.
    case 0x07: video.Scroll((ax >> 8) == 0x06, al, bh, position(cx), position(dx)); break;
    case 0x08: context_.Set(Reg::AX, video.ReadCell(bh)); break;
    case 0x09:
      // 09H writes CX copies of AL with the attribute in BL, while 0AH passes no attribute; both
      // also copy the characters to the stream.
      video.WriteCells(bh, al, &bl, cx);
      toStream(al, cx);
      break;
    case 0x0A:
      video.WriteCells(bh, al, nullptr, cx);
      toStream(al, cx);
      break;
    case 0x0E:
      video.Teletype(al);
      toStream(al, 1);
      break;
    case 0x0F:
      context_.Set(Reg::AX, static_cast<std::uint16_t>((video.Columns() << 8) | video.Mode()));
      context_.Set(Reg::BX, static_cast<std::uint16_t>((video.ActivePage() << 8) | bl));
      break;
    case 0x10:
      if (al == 0x03) video.SetBlink(bl != 0);
      break;
    case 0x13: {  // write a string from ES:BP
      bool pairs = (al & 0x02) != 0;
      // When bit 1 of AL is set, the string is character and attribute pairs, so twice CX bytes
      // are read, and only every second byte (the characters) goes to the stream.
      std::vector<std::uint8_t> text(static_cast<std::size_t>(cx) * (pairs ? 2 : 1));
      context_.memory().ReadBlock(context_.Get(Reg::ES), context_.Get(Reg::BP), text.data(), text.size());
      video.WriteString(bh, position(dx), text.data(), cx, bl, pairs, (al & 0x01) != 0);
      for (std::size_t i = 0; i < text.size(); i += pairs ? 2 : 1) toStream(text[i], 1);
      break;
    }
    default: break;  // palettes, pixels, fonts: nothing to show on a text screen
  }
  // Every function number, including those ignored by the default case, is charged the same cost.
  context_.Charge(ServiceCost::kBiosCall);
}

void Bios::Equipment() {
  context_.Set(Reg::AX, context_.memory().Read16(kBiosDataSegment, 0x10));
  context_.Charge(ServiceCost::kBiosCall);
}

void Bios::MemorySize() {
  context_.Set(Reg::AX, context_.memory().Read16(kBiosDataSegment, 0x13));
  context_.Charge(ServiceCost::kBiosCall);
}

void Bios::Keyboard() {
  std::uint8_t function = static_cast<std::uint8_t>(context_.Get(Reg::AX) >> 8);
  // The charge comes before the switch, so a read that waits for a key and runs again is charged
  // on every run.
  context_.Charge(ServiceCost::kBiosCall);
  switch (function) {
    case 0x00:
    case 0x10: {
      Console& console = context_.console();
      if (!console.KeyReady()) {
        // No key yet: the machine waits (the clock following real time on
        // a terminal) and the call runs again.
        if (console.AtEnd()) return context_.EndForInput();
        return context_.AwaitKey();
      }
      std::optional<Key> key = console.TakeKey();
      if (!key) {
        context_.EndForInput();
        return;
      }
      // AH gets the scan code and AL the character.
      context_.Set(Reg::AX, static_cast<std::uint16_t>(key->character | (key->scanCode << 8)));
      return;
    }
    case 0x01:
    case 0x11: {
      std::optional<Key> key = context_.console().PeekKey();
      if (key) context_.Set(Reg::AX, static_cast<std::uint16_t>(key->character | (key->scanCode << 8)));
      else context_.PolledNoKey();
      // Sets the caller's zero flag when no key waits and clears it when one does; a key that was
      // peeked at stays queued.
      context_.SetCallerFlag(kZeroFlag, !key);
      return;
    }
    case 0x02:
    // AL comes back as 0 and AH is kept.
    case 0x12: context_.Set(Reg::AX, static_cast<std::uint16_t>(context_.Get(Reg::AX) & 0xFF00)); return;
    default: return;
  }
}

void Bios::TimeOfDay() {
  Memory& m = context_.memory();
  context_.Charge(ServiceCost::kBiosCall);
  switch (context_.Get(Reg::AX) >> 8) {
    case 0x00: {
      std::uint32_t ticks = TickCount();
      context_.Set(Reg::CX, static_cast<std::uint16_t>(ticks >> 16));
      context_.Set(Reg::DX, static_cast<std::uint16_t>(ticks));
      // AL returns the midnight flag, which is then cleared, so a rollover is reported to only one
      // caller.
      context_.Set(Reg::AX, static_cast<std::uint16_t>((context_.Get(Reg::AX) & 0xFF00) |
                                                       m.Read8(kBiosDataSegment, kMidnightOffset)));
      m.Write8(kBiosDataSegment, kMidnightOffset, 0);
      return;
    }
    case 0x01:
      // CX is the high word and DX the low word of the new count.
      SetTickCount((std::uint32_t{context_.Get(Reg::CX)} << 16) | context_.Get(Reg::DX));
      m.Write8(kBiosDataSegment, kMidnightOffset, 0);
      return;
    // Any other function returns with the caller's carry flag set.
    default: context_.SetCallerFlag(kCarryFlag, true); return;
  }
}

}  // namespace m2::pc
