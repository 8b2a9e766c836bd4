#include "profiler/pc/bios.h"

#include <ctime>

#include "profiler/pc/clock.h"

namespace m2::pc {
namespace {
constexpr std::uint16_t kEquipment = 0x0021;  // a diskette drive, 80x25 colour
constexpr std::uint16_t kColumns = 80;
constexpr std::uint16_t kRows = 25;
}  // namespace

Bios::Bios(ServiceContext& context) : context_(context) {}

void Bios::Initialise() {
  Memory& m = context_.memory();
  m.Write16(kBiosDataSegment, 0x10, kEquipment);
  m.Write16(kBiosDataSegment, 0x13, 640);
  m.Write8(kBiosDataSegment, 0x49, 3);  // video mode
  m.Write16(kBiosDataSegment, 0x4A, kColumns);
  m.Write8(kBiosDataSegment, 0x84, kRows - 1);
  // The time of day at start, as the BIOS reads it from the clock chip.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::uint32_t seconds = static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  SetTickCount(static_cast<std::uint32_t>(std::uint64_t{seconds} * 1193180 / 65536));
}

std::uint32_t BiosTickCount(const Memory& m) {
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
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    context_.memory().Write8(kBiosDataSegment, kMidnightOffset, 1);
  }
  SetTickCount(ticks);
}

void Bios::CtrlBreak() {
  Memory& m = context_.memory();
  m.Write8(kBiosDataSegment, 0x71, static_cast<std::uint8_t>(m.Read8(kBiosDataSegment, 0x71) | 0x80));
  context_.console().BreakKey();
}

void Bios::Teletype(std::uint8_t c) {
  Memory& m = context_.memory();
  std::uint8_t column = m.Read8(kBiosDataSegment, 0x50);
  std::uint8_t row = m.Read8(kBiosDataSegment, 0x51);
  switch (c) {
    case '\r': column = 0; break;
    case '\n':
      if (row < kRows - 1) ++row;
      break;
    case '\b':
      if (column > 0) --column;
      break;
    case 7: break;
    default:
      if (++column >= kColumns) {
        column = 0;
        if (row < kRows - 1) ++row;
      }
  }
  m.Write8(kBiosDataSegment, 0x50, column);
  m.Write8(kBiosDataSegment, 0x51, row);
  std::fputc(c, context_.console().output());
}

void Bios::Video() {
  Memory& m = context_.memory();
  std::uint16_t ax = context_.Get(Reg::AX);
  std::uint8_t al = static_cast<std::uint8_t>(ax);
  switch (ax >> 8) {
    case 0x00: m.Write8(kBiosDataSegment, 0x49, static_cast<std::uint8_t>(al & 0x7F)); break;
    case 0x01: break;  // cursor shape
    case 0x02:         // set cursor position
      m.Write8(kBiosDataSegment, 0x50, static_cast<std::uint8_t>(context_.Get(Reg::DX)));
      m.Write8(kBiosDataSegment, 0x51, static_cast<std::uint8_t>(context_.Get(Reg::DX) >> 8));
      break;
    case 0x03:  // get cursor position and shape
      context_.Set(Reg::DX, static_cast<std::uint16_t>(m.Read8(kBiosDataSegment, 0x50) |
                                                       (m.Read8(kBiosDataSegment, 0x51) << 8)));
      context_.Set(Reg::CX, 0x0607);
      break;
    case 0x08: context_.Set(Reg::AX, 0x0720); break;  // the screen is not kept: a blank
    case 0x09:
    case 0x0A: {  // character at the cursor, CX times; the cursor stays
      std::uint16_t count = context_.Get(Reg::CX);
      for (std::uint16_t i = 0; i < count; ++i) std::fputc(al, context_.console().output());
      break;
    }
    case 0x0E: Teletype(al); break;
    case 0x0F:
      context_.Set(Reg::AX, static_cast<std::uint16_t>((kColumns << 8) | m.Read8(kBiosDataSegment, 0x49)));
      context_.Set(Reg::BX, static_cast<std::uint16_t>(context_.Get(Reg::BX) & 0x00FF));
      break;
    default: break;  // scrolling, palettes, pixels: nothing to show on a stream
  }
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
      context_.Set(Reg::AX, static_cast<std::uint16_t>(key->character | (key->scanCode << 8)));
      return;
    }
    case 0x01:
    case 0x11: {
      std::optional<Key> key = context_.console().PeekKey();
      if (key) context_.Set(Reg::AX, static_cast<std::uint16_t>(key->character | (key->scanCode << 8)));
      else context_.PolledNoKey();
      context_.SetCallerFlag(kZeroFlag, !key);
      return;
    }
    case 0x02:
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
      context_.Set(Reg::AX, static_cast<std::uint16_t>((context_.Get(Reg::AX) & 0xFF00) |
                                                       m.Read8(kBiosDataSegment, kMidnightOffset)));
      m.Write8(kBiosDataSegment, kMidnightOffset, 0);
      return;
    }
    case 0x01:
      SetTickCount((std::uint32_t{context_.Get(Reg::CX)} << 16) | context_.Get(Reg::DX));
      m.Write8(kBiosDataSegment, kMidnightOffset, 0);
      return;
    default: context_.SetCallerFlag(kCarryFlag, true); return;
  }
}

}  // namespace m2::pc
