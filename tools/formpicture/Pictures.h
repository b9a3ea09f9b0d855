#pragma once
// The pictures that the library's and the demonstration programs' form files
// hold, each drawn by the project's own code with the library's bitmap.
// formpicture writes them into their form files.

#include "foundation/DIB.h"

// The connection wizard's paint box (play/QKPlayFm.txt).
TOwned<TDIB> DrawWizardPicture();
// LumaDemo's image item: a landscape-like picture (demos/LumaDemo).
TOwned<TDIB> DrawLumaPicture();
// SpriteWalk's image items (demos/SpriteWalk): a tileable ground chip,
// "Hintergrund", and the walking figure on its transparent colour, "Bild".
TOwned<TDIB> DrawWalkGround();
TOwned<TDIB> DrawWalkFigure();
