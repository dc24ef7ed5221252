#pragma once
// A review page showing every kit component in its variants and states, built from fixed values
// only (no network, no storage). render_screen draws it and the paint benchmark repaints it.
class QWidget;

QWidget* makeKitGallery();
// Ends every entrance and interaction transition below root, for a still snapshot.
void settleKitAnimations(QWidget* root);
