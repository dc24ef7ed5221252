#pragma once
// A review page of the settings kit and the call-out editor controls in each of their states, from
// fixed values only. It freezes its sweeps, result lines and snack bar once shown.
class QWidget;

QWidget* makeSettingsKitGallery();
