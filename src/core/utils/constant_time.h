#pragma once
// The one comparison of secrets (tokens, nonces): its time depends only on the longer length, never
// on where the texts differ or on whether their lengths do.
#include <QByteArrayView>

// True when both hold the same bytes and `given` is not empty. The loop covers the longer of the
// two; a length difference is folded into the result instead of ending the comparison early.
bool constantTimeEquals(QByteArrayView given, QByteArrayView expected);
