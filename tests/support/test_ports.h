#pragma once
// Loopback ports of one test process. At start the test main claims a block of its own below the
// kernel's ephemeral range and moves the app's free-port probes (coach, webhook, GSI) into it, so a
// test never reaches a coach or webhook server that a running app, a sandbox or another test
// process owns, and never needs the product's default ports.
//
// Block layout: coach HTTP probe [0, 20), webhook probe [20, 40), GSI probe [40, 60), and ports for
// tests that need a known free port or a run of them [60, 100).
namespace vexarin::test {

inline constexpr int kPortBlockSize = 100;
inline constexpr int kProbeSpan = 20;
inline constexpr int kSpareOffset = 60;

// Claims the block (held by a UDP socket on its first port until the process ends, so concurrent
// test processes never share one) and calls CoachPorts::useBases with it. Aborts when none is free.
void claimPortBlock();
// A second block, for the app or sandbox a test starts as a child: its first port is put in
// VEXARIN_TEST_PORT_BASE of this process's environment, which the child inherits and the app reads
// under the harness. Children run one after another, so they share it.
int childPortBlockFirst();
// First port of this process's block; 0 before the claim.
int portBlockFirst();
// First of `count` consecutive spare ports of the block that bind right now.
int freeSparePorts(int count = 1);

// Moves the app's free-port probes for one scope and puts back the ones before it (the process's
// block, not the product's defaults), so later tests in the binary stay inside the block.
class ScopedProbeBases {
public:
    ScopedProbeBases(int coachHttp, int webhook, int gsi);
    ~ScopedProbeBases();
    ScopedProbeBases(const ScopedProbeBases&) = delete;
    ScopedProbeBases& operator=(const ScopedProbeBases&) = delete;

private:
    int m_coachHttp, m_webhook, m_gsi;
};

}  // namespace vexarin::test
