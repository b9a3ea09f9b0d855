// Fast paths for the common blits; the generic pixel path in GdiBlit.cpp
// stays the reference for everything else.
