#pragma once
// The input states every input device reports: four directions and 32
// buttons. isButtonN has the ordinal N + 3.

#include "platform/rtl/Sets.h"

QK_ENUM(TQKInputState, isUp, isDown, isLeft, isRight, isButton1, isButton2, isButton3, isButton4, isButton5,
        isButton6, isButton7, isButton8, isButton9, isButton10, isButton11, isButton12, isButton13, isButton14,
        isButton15, isButton16, isButton17, isButton18, isButton19, isButton20, isButton21, isButton22,
        isButton23, isButton24, isButton25, isButton26, isButton27, isButton28, isButton29, isButton30,
        isButton31, isButton32);
using TQKInputStates = TSet<TQKInputState>;
