/*
 * Paces the frame loop and decides when it may idle. frame_done measures each frame against one
 * refresh period and turns on pacing of presented frames once they keep arriving fast.
 * idle_wait_ms combines input age, settled frames and the script's next step into a wait.
 * frame_signature flattens draw data into bytes so that unchanged frames can be detected. A
 * one-frame flag passes live-frame requests from pages to the loop.
 */
#include "ui/frame_pacing.h"

#include <cstring>

#include "imgui.h"

namespace pcui {

FramePacer make_frame_pacer(float refresh_hz) {
    FramePacer pacer;
    // For example, 144 Hz gives 6944444 ns; zero or a negative rate keeps the 60 Hz default of
    // 16666666 ns.
    if (refresh_hz > 0) pacer.period_ns = uint64_t(1e9 / refresh_hz);
    return pacer;
}

uint64_t frame_done(FramePacer& pacer, uint64_t now_ns, bool presented) {
    // The first call only records a start time. A clock reading of exactly 0 counts as "no
    // previous frame".
    if (pacer.last_start_ns == 0) {
        pacer.last_start_ns = now_ns;
        return 0;
    }
    const uint64_t elapsed = now_ns - pacer.last_start_ns;
    if (presented && !pacer.pacing) {
        // A single frame at or over half a period resets the run. Once eight fast frames in a row
        // set pacing, this block is skipped, so pacing stays on for the pacer's lifetime.
        pacer.fast_frames = elapsed < pacer.period_ns / 2 ? pacer.fast_frames + 1 : 0;
        pacer.pacing = pacer.fast_frames >= kFastFramesBeforePacing;
    }
    uint64_t sleep = 0;
    // The sleep fills out the period. For example, with 16666666 ns and 1 ms of work it is
    // 15666666. The next start is placed after the sleep, so sleep time is never counted as frame
    // time.
    if ((pacer.pacing || !presented) && elapsed < pacer.period_ns) sleep = pacer.period_ns - elapsed;
    pacer.last_start_ns = now_ns + sleep;
    return sleep;
}

uint64_t idle_wait_ms(const IdleInputs& in) {
    if (in.live || in.unchanged_frames < kSettledFrames) return 0;
    // For example, input at 9600 ms at 10000 ms is within the 500 ms linger, so the wait is 0;
    // input at 9500 ms is not.
    if (in.now_ms < in.last_input_ms + kLingerMs) return 0;
    if (in.next_due_ms <= in.now_ms) return 0;
    const uint64_t until_due = in.next_due_ms - in.now_ms;
    // A step due at 10040 ms at 10000 ms gives a 40 ms wait; anything further away is capped at
    // 250 ms.
    return until_due < kMaxIdleWaitMs ? until_due : kMaxIdleWaitMs;
}

namespace {
bool g_live_frames = false;
}  // namespace

void request_live_frames() { g_live_frames = true; }

bool take_live_frames_request() {
    const bool requested = g_live_frames;
    g_live_frames = false;
    return requested;
}

namespace {

template <typename T>
void append(std::vector<unsigned char>& out, const T* data, size_t count) {
    const size_t bytes = sizeof(T) * count;
    const size_t at = out.size();
    out.resize(at + bytes);
    if (bytes) std::memcpy(out.data() + at, data, bytes);
}

template <typename T>
void append_value(std::vector<unsigned char>& out, const T& value) {
    append(out, &value, 1);
}

}  // namespace

// Texture references and callback pointers are included, so frames with the same geometry but
// different textures or callbacks compare unequal.
void frame_signature(const ImDrawData& d, std::vector<unsigned char>& out) {
    out.clear();
    append_value(out, d.DisplayPos);
    append_value(out, d.DisplaySize);
    append_value(out, d.FramebufferScale);
    for (const ImDrawList* list : d.CmdLists) {
        append_value(out, list->VtxBuffer.Size);
        append(out, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size));
        append_value(out, list->IdxBuffer.Size);
        append(out, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            append_value(out, cmd.ClipRect);
            append_value(out, cmd.TexRef._TexData);
            append_value(out, cmd.TexRef._TexID);
            append_value(out, cmd.VtxOffset);
            append_value(out, cmd.IdxOffset);
            append_value(out, cmd.ElemCount);
            append_value(out, cmd.UserCallback);
        }
    }
}

bool textures_need_update(const ImDrawData& d) {
    if (!d.Textures) return false;
    for (const ImTextureData* tex : *d.Textures) {
        // Any texture in a state other than OK or Destroyed still has work pending for the
        // renderer.
        if (tex->Status != ImTextureStatus_OK && tex->Status != ImTextureStatus_Destroyed) return true;
    }
    return false;
}

}  // namespace pcui
