#pragma once
// Virtual time for Qt's animation framework: while one of these is alive, every QAbstractAnimation
// of the process advances only when the test calls advance(ms), in frames of at most frameMs.
//
//     SteppedAnimationDriver driver;   // installs itself, uninstalls on destruction
//     widget->startSomething();
//     driver.advance(160);             // ten 16 ms frames
//
// Pair it with ManualClock when the code under test also uses Clock timers.
#include <QAnimationDriver>

class SteppedAnimationDriver : public QAnimationDriver {
public:
    explicit SteppedAnimationDriver(int frameMs = 16);
    ~SteppedAnimationDriver() override;
    // Moves animation time forward by ms, one frame at a time (the last frame may be shorter).
    void advance(qint64 ms);
    // One frame of the default length.
    void advance() override { advance(m_frameMs); }
    qint64 elapsed() const override { return m_elapsed; }

protected:
    // Qt adds this driver's elapsed time to the time base it takes when the driver starts, so each
    // run of the driver counts from zero.
    void start() override {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_elapsed = 0;
    int m_frameMs;
};
