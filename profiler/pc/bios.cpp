#include "profiler/pc/bios.h"

#include <ctime>

#include "profiler/pc/machine.h"

namespace m2::pc {
namespace {
constexpr std::uint16_t kEquipment = 0x0021;  // a diskette drive, 80x25 colour
constexpr std::uint16_t kColumns = 80;
constexpr std::uint16_t kRows = 25;
}  // namespace

Bios::Bios(Machine& machine) : machine_(machine) {}

void Bios::Initialise() {
  Memory& m = machine_.memory_;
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

std::uint32_t Bios::TickCount() const {
  const Memory& m = machine_.memory_;
  return m.Read16(kBiosDataSegment, kTickCountOffset) |
         (std::uint32_t{m.Read16(kBiosDataSegment, kTickCountOffset + 2)} << 16);
}

void Bios::SetTickCount(std::uint32_t ticks) {
  Memory& m = machine_.memory_;
  m.Write16(kBiosDataSegment, kTickCountOffset, static_cast<std::uint16_t>(ticks));
  m.Write16(kBiosDataSegment, kTickCountOffset + 2, static_cast<std::uint16_t>(ticks >> 16));
}

void Bios::TimerTick() {
  std::uint32_t ticks = TickCount() + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    machine_.memory_.Write8(kBiosDataSegment, kMidnightOffset, 1);
  }
  SetTickCount(ticks);
}

void Bios::Teletype(std::uint8_t c) {
  Memory& m = machine_.memory_;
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
  std::fputc(c, machine_.config_.output);
}

void Bios::Video() {
  CpuEngine& cpu = machine_.cpu();
  Memory& m = machine_.memory_;
  std::uint16_t ax = cpu.Get(Reg::AX);
  std::uint8_t al = static_cast<std::uint8_t>(ax);
  switch (ax >> 8) {
    case 0x00: m.Write8(kBiosDataSegment, 0x49, static_cast<std::uint8_t>(al & 0x7F)); break;
    case 0x01: break;  // cursor shape
    case 0x02:         // set cursor position
      m.Write8(kBiosDataSegment, 0x50, static_cast<std::uint8_t>(cpu.Get(Reg::DX)));
      m.Write8(kBiosDataSegment, 0x51, static_cast<std::uint8_t>(cpu.Get(Reg::DX) >> 8));
      break;
    case 0x03:  // get cursor position and shape
      cpu.Set(Reg::DX,
              static_cast<std::uint16_t>(m.Read8(kBiosDataSegment, 0x50) | (m.Read8(kBiosDataSegment, 0x51) << 8)));
      cpu.Set(Reg::CX, 0x0607);
      break;
    case 0x08: cpu.Set(Reg::AX, 0x0720); break;  // the screen is not kept: a blank
    case 0x09:
    case 0x0A: {  // character at the cursor, CX times; the cursor stays
      std::uint16_t count = cpu.Get(Reg::CX);
      for (std::uint16_t i = 0; i < count; ++i) std::fputc(al, machine_.config_.output);
      break;
    }
    case 0x0E: Teletype(al); break;
    case 0x0F:
      cpu.Set(Reg::AX, static_cast<std::uint16_t>((kColumns << 8) | m.Read8(kBiosDataSegment, 0x49)));
      cpu.Set(Reg::BX, static_cast<std::uint16_t>(cpu.Get(Reg::BX) & 0x00FF));
      break;
    default: break;  // scrolling, palettes, pixels: nothing to show on a stream
  }
  machine_.Charge(ServiceCost::kBiosCall);
}

void Bios::Equipment() {
  machine_.cpu().Set(Reg::AX, machine_.memory_.Read16(kBiosDataSegment, 0x10));
  machine_.Charge(ServiceCost::kBiosCall);
}

void Bios::MemorySize() {
  machine_.cpu().Set(Reg::AX, machine_.memory_.Read16(kBiosDataSegment, 0x13));
  machine_.Charge(ServiceCost::kBiosCall);
}

std::optional<Key> Bios::TakeKey() {
  if (keyWaiting_) {
    keyWaiting_ = false;
    return Key{waitingChar_, waitingScan_};
  }
  std::fflush(machine_.config_.output);
  return machine_.keys_->ReadKey();
}

bool Bios::KeyReady() {
  if (keyWaiting_) return true;
  std::fflush(machine_.config_.output);
  return machine_.keys_->KeyReady();
}

void Bios::Keyboard() {
  CpuEngine& cpu = machine_.cpu();
  std::uint8_t function = static_cast<std::uint8_t>(cpu.Get(Reg::AX) >> 8);
  machine_.Charge(ServiceCost::kBiosCall);
  switch (function) {
    case 0x00:
    case 0x10: {
      std::optional<Key> key = TakeKey();
      if (!key) {
        machine_.EndForInput();
        return;
      }
      cpu.Set(Reg::AX, static_cast<std::uint16_t>(key->character | (key->scanCode << 8)));
      return;
    }
    case 0x01:
    case 0x11: {
      if (!keyWaiting_) {
        if (KeyReady()) {
          if (std::optional<Key> key = machine_.keys_->ReadKey()) {
            keyWaiting_ = true;
            waitingChar_ = key->character;
            waitingScan_ = key->scanCode;
          }
        }
      }
      if (keyWaiting_) cpu.Set(Reg::AX, static_cast<std::uint16_t>(waitingChar_ | (waitingScan_ << 8)));
      machine_.SetCallerFlag(kZeroFlag, !keyWaiting_);
      return;
    }
    case 0x02:
    case 0x12: cpu.Set(Reg::AX, static_cast<std::uint16_t>(cpu.Get(Reg::AX) & 0xFF00)); return;
    default: return;
  }
}

void Bios::TimeOfDay() {
  CpuEngine& cpu = machine_.cpu();
  Memory& m = machine_.memory_;
  machine_.Charge(ServiceCost::kBiosCall);
  switch (cpu.Get(Reg::AX) >> 8) {
    case 0x00: {
      std::uint32_t ticks = TickCount();
      cpu.Set(Reg::CX, static_cast<std::uint16_t>(ticks >> 16));
      cpu.Set(Reg::DX, static_cast<std::uint16_t>(ticks));
      cpu.Set(Reg::AX,
              static_cast<std::uint16_t>((cpu.Get(Reg::AX) & 0xFF00) | m.Read8(kBiosDataSegment, kMidnightOffset)));
      m.Write8(kBiosDataSegment, kMidnightOffset, 0);
      return;
    }
    case 0x01:
      SetTickCount((std::uint32_t{cpu.Get(Reg::CX)} << 16) | cpu.Get(Reg::DX));
      m.Write8(kBiosDataSegment, kMidnightOffset, 0);
      return;
    default: machine_.SetCallerFlag(kCarryFlag, true); return;
  }
}

}  // namespace m2::pc
