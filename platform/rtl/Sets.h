#pragma once
// Enumerations that know their identifiers, and sets of them.
//
//   QK_ENUM(TFruit, frApple, frPear, frPlum);      // at namespace scope
//   using TFruits = TSet<TFruit>;
//
//   TFruits basket{frApple, frPlum};
//   basket.Contains(frPear);                     // false: the original's "in"
//   basket += TFruits{frPear};                   // union; - difference, * intersection
//   EnumInfo<TFruit>().NameOf(frPlum);           // "frPlum", as form files store it
//
// The values of a QK_ENUM run from 0 without gaps, one byte wide; the macro
// goes at namespace scope, in any namespace.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

// The identifiers of an enumeration type, in order of value.
struct TEnumInfo {
  std::string_view Name;
  std::span<const std::string_view> Names;

  constexpr int Count() const noexcept { return int(Names.size()); }
  // The identifier of a value; empty for a value outside the type.
  constexpr std::string_view NameOf(int value) const noexcept {
    return value >= 0 && value < Count() ? Names[value] : std::string_view();
  }
  // The value of an identifier, compared without regard to case; -1 when none.
  int ValueOf(std::string_view name) const noexcept;
};

// What QK_ENUM records of an enumeration: its name and its identifier list
// as written, found by argument-dependent lookup in the enumeration's own
// namespace.
struct TEnumDeclaration {
  std::string_view TypeName;
  std::string_view List;
};

namespace qk_detail {
constexpr std::size_t CountNames(std::string_view list) {
  std::size_t n = 1;
  for (char c : list) n += c == ',';
  return n;
}

constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool IsIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

template <std::size_t N>
constexpr std::array<std::string_view, N> SplitNames(std::string_view list) {
  std::array<std::string_view, N> names{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < N; ++i) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view name = list.substr(start, end - start);
    while (!name.empty() && IsSpace(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
    names[i] = name;
    start = end + 1;
  }
  return names;
}

template <std::size_t N>
constexpr bool AllIdentifiers(const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    if (!IsIdentifier(name)) return false;
  }
  return true;
}

template <class E>
constexpr TEnumDeclaration DeclarationOf() {
  return QKEnumDeclaration(static_cast<E*>(nullptr));
}
}  // namespace qk_detail

template <class E>
inline constexpr auto EnumNames = qk_detail::SplitNames<qk_detail::CountNames(qk_detail::DeclarationOf<E>().List)>(
    qk_detail::DeclarationOf<E>().List);

template <class E>
inline constexpr TEnumInfo EnumInfoOf{qk_detail::DeclarationOf<E>().TypeName, EnumNames<E>};

template <class E>
constexpr const TEnumInfo& EnumInfo() noexcept {
  return EnumInfoOf<E>;
}

template <class E>
inline constexpr int EnumCount = int(EnumNames<E>.size());

#define QK_ENUM(Name, ...)                                                              \
  enum Name : std::uint8_t { __VA_ARGS__ };                                             \
  constexpr TEnumDeclaration QKEnumDeclaration(Name*) noexcept { return {#Name, #__VA_ARGS__}; } \
  static_assert(::qk_detail::AllIdentifiers(EnumNames<Name>), "QK_ENUM takes plain identifiers: no values, no trailing comma")

// A set of the values of E (the original's "set of E"), N members at most.
template <class E, int N = EnumCount<E>>
class TSet {
  static_assert(N > 0 && N <= 256, "a set holds 1 to 256 values");
  static constexpr int kWords = (N + 63) / 64;

public:
  constexpr TSet() noexcept = default;
  constexpr TSet(std::initializer_list<E> members) noexcept {
    for (E e : members) Include(e);
  }

  static constexpr TSet All() noexcept {
    TSet s;
    for (int i = 0; i < N; ++i) s.FBits[i / 64] |= std::uint64_t(1) << (i % 64);
    return s;
  }

  constexpr bool Contains(E e) const noexcept { return Has(int(e)); }
  constexpr TSet& Include(E e) noexcept {
    int i = int(e);
    if (i >= 0 && i < N) FBits[i / 64] |= std::uint64_t(1) << (i % 64);
    return *this;
  }
  constexpr TSet& Exclude(E e) noexcept {
    int i = int(e);
    if (i >= 0 && i < N) FBits[i / 64] &= ~(std::uint64_t(1) << (i % 64));
    return *this;
  }

  // The first 64 members as bits (bit i for value i), as streams store sets.
  constexpr std::uint64_t ToBits() const noexcept { return FBits[0]; }
  static constexpr TSet FromBits(std::uint64_t bits) noexcept {
    TSet s;
    s.FBits[0] = N >= 64 ? bits : bits & ((std::uint64_t(1) << N) - 1);
    return s;
  }

  constexpr bool Empty() const noexcept { return *this == TSet(); }
  constexpr int Count() const noexcept {
    int n = 0;
    for (std::uint64_t w : FBits) n += __builtin_popcountll(w);
    return n;
  }

  constexpr TSet& operator+=(const TSet& other) noexcept {
    for (int i = 0; i < kWords; ++i) FBits[i] |= other.FBits[i];
    return *this;
  }
  constexpr TSet& operator-=(const TSet& other) noexcept {
    for (int i = 0; i < kWords; ++i) FBits[i] &= ~other.FBits[i];
    return *this;
  }
  constexpr TSet& operator*=(const TSet& other) noexcept {
    for (int i = 0; i < kWords; ++i) FBits[i] &= other.FBits[i];
    return *this;
  }
  friend constexpr TSet operator+(TSet a, const TSet& b) noexcept { return a += b; }
  friend constexpr TSet operator-(TSet a, const TSet& b) noexcept { return a -= b; }
  friend constexpr TSet operator*(TSet a, const TSet& b) noexcept { return a *= b; }
  friend constexpr bool operator==(const TSet&, const TSet&) = default;
  // Subset and superset, as the original's <= and >= on sets.
  constexpr bool operator<=(const TSet& other) const noexcept { return (*this - other).Empty(); }
  constexpr bool operator>=(const TSet& other) const noexcept { return other <= *this; }

  // The members in ascending order: for (E e : set).
  class TIterator {
  public:
    constexpr E operator*() const noexcept { return E(FIndex); }
    constexpr TIterator& operator++() noexcept {
      FIndex = FSet->NextFrom(FIndex + 1);
      return *this;
    }
    friend constexpr bool operator==(const TIterator&, const TIterator&) = default;

  private:
    friend class TSet;
    constexpr TIterator(const TSet* set, int index) noexcept : FSet(set), FIndex(index) {}
    const TSet* FSet;
    int FIndex;
  };
  constexpr TIterator begin() const noexcept { return TIterator(this, NextFrom(0)); }
  constexpr TIterator end() const noexcept { return TIterator(this, N); }

private:
  constexpr bool Has(int i) const noexcept { return i >= 0 && i < N && (FBits[i / 64] >> (i % 64) & 1); }
  constexpr int NextFrom(int i) const noexcept {
    while (i < N && !Has(i)) ++i;
    return i;
  }

  std::array<std::uint64_t, kWords> FBits{};
};
