// A small effect plug-in of our own for the hosts tests: it declares one
// parameter of each kind the host maps, records every call with the in-data
// it sees, and renders a pixel rule that depends on its parameters (see
// TestPluginLog.h).
#include <cstring>

#include "TestPluginLog.h"

namespace {

// Bounds the log: EffectMain still carries out a call past the 256th, but its record goes to a
// local and is lost.
constexpr int32_t kMaxCalls = 256;
TestPluginCall gCalls[kMaxCalls];
int32_t gCount = 0;
TestPluginControl gControl = {};
// The addresses handed back as global, sequence and frame data.
int32_t gGlobal, gSequence, gFrame;

const PF_InteractCallbacks* Callbacks(PF_InData* in) { return static_cast<const PF_InteractCallbacks*>(in->inter); }

// Index -1 appends, so the order of the Define calls fixes each parameter's index. The caller must
// have zeroed `def`: strncpy stops one byte short of the name's end and relies on that last byte
// already being 0.
void Define(PF_InData* in, int32_t type, const char* name, PF_ParamDef& def) {
  def.param_type = type;
  std::strncpy(def.name, name, sizeof def.name - 1);
  Callbacks(in)->add_param(in->effect_ref, -1, &def);
}

// Adds the parameters in the order Render and Record index them: "Amount" becomes params[1] and
// "Tint" params[7], as params[0] is the input layer. One `def` serves for all, so it is zeroed
// before each, or the union would carry the last kind's values over.
void ParamsSetup(PF_InData* in, PF_OutData* out, TestPluginCall& call) {
  PF_ParamDef def;
  std::memset(&def, 0, sizeof def);
  def.u.sd.valid_min = -100;
  def.u.sd.valid_max = 100;
  def.u.sd.slider_min = -50;
  def.u.sd.slider_max = 50;
  def.u.sd.dephault = def.u.sd.value = 5;
  Define(in, PF_Param_SLIDER, "Amount", def);

  std::memset(&def, 0, sizeof def);
  def.u.td.x_dephault = def.u.td.x_value = 50 << 16;
  def.u.td.y_dephault = def.u.td.y_value = 25 << 16;
  Define(in, PF_Param_POINT, "Centre", def);

  std::memset(&def, 0, sizeof def);
  def.u.bd.dephault = 1;
  def.u.bd.value = 1;
  Define(in, PF_Param_CHECKBOX, "Glow", def);

  std::memset(&def, 0, sizeof def);
  def.u.pd.num_choices = 3;
  def.u.pd.dephault = 2;
  def.u.pd.value = 2;
  def.u.pd.u_names = "Soft|Hard|Both";
  Define(in, PF_Param_POPUP, "Mode", def);

  std::memset(&def, 0, sizeof def);
  // Bounds in 16.16 fixed point; the negative ones are multiplied because shifting a negative
  // number left is not defined in older C++.
  def.u.sd.valid_min = -10 * 65536;
  def.u.sd.valid_max = 10 << 16;
  def.u.sd.slider_min = -5 * 65536;
  def.u.sd.slider_max = 5 << 16;
  // 1.5 in 16.16 fixed point: 3 << 15 is 98304, or 1.5 * 65536.
  def.u.sd.dephault = def.u.sd.value = 3 << 15;
  Define(in, PF_Param_FIX_SLIDER, "Gain", def);

  std::memset(&def, 0, sizeof def);
  def.u.sd.dephault = def.u.sd.value = 45 << 16;
  Define(in, PF_Param_ANGLE, "Turn", def);

  std::memset(&def, 0, sizeof def);
  def.u.cd.dalpha = def.u.cd.alpha = 200;
  def.u.cd.dred = def.u.cd.red = 10;
  def.u.cd.dgreen = def.u.cd.green = 20;
  def.u.cd.dblue = def.u.cd.blue = 30;
  Define(in, PF_Param_COLOR, "Tint", def);

  std::memset(&def, 0, sizeof def);
  // Record reads no further than params[7], so the value of this one is not logged.
  Define(in, 10, "Other", def);

  // An index the plug-in never added: the host refuses it.
  std::memset(&def, 0, sizeof def);
  def.param_type = PF_Param_SLIDER;
  call.bad_add_result = Callbacks(in)->add_param(in->effect_ref, 99, &def);
  // Read after the refused call, so that a test can see whether the host's count moved all the
  // same.
  call.num_params_after_bad_add = in->num_params;
  out->num_params = in->num_params;
}

void Render(PF_InData* in, PF_ParamList params, PF_LayerDef* output, TestPluginCall& call) {
  const PF_LayerDef& input = params[0]->u.ld;
  call.input_width = input.width;
  call.input_height = input.height;
  call.input_rowbytes = input.rowbytes;
  std::memcpy(call.input_first, input.data, 4);
  call.output_width = output->width;
  call.output_height = output->height;
  call.output_rowbytes = output->rowbytes;
  const PF_InteractCallbacks* cb = Callbacks(in);
  PF_ParamDef checked;
  std::memset(&checked, 0, sizeof checked);
  // Asks for "Amount" at the current time. The value is copied to the log before the check-in
  // hands the parameter back; it is logged only, and the pixels use params[1].
  call.checkout_result = cb->checkout_param(in->effect_ref, 1, in->current_time, 1, 30, &checked);
  call.checkout_value = checked.u.sd.value;
  cb->checkin_param(in->effect_ref, &checked);
  call.bad_checkout_result = cb->checkout_param(in->effect_ref, 99, in->current_time, 1, 30, &checked);

  const int32_t amount = params[1]->u.sd.value;
  for (int32_t y = 0; y < input.height && y < output->height; ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(input.data) + y * input.rowbytes;
    uint8_t* d = static_cast<uint8_t*>(output->data) + y * output->rowbytes;
    // Counts bytes, four to a pixel, so alpha is shifted too. The sum wraps: 250 with an amount of
    // 10 gives 4, and 3 with -5 gives 254. Output beyond the input's size is left untouched.
    for (int32_t x = 0; x < input.width * 4 && x < output->width * 4; ++x) d[x] = uint8_t(s[x] + amount);
  }
}

// Runs before the command is acted on, so it logs the in-data as the host passed it. It clears the
// whole record first; what ParamsSetup and Render add must therefore come after it.
void Record(PF_Cmd cmd, PF_InData* in, PF_ParamList params, TestPluginCall& call) {
  std::memset(&call, 0, sizeof call);
  call.command = cmd;
  call.num_params = in->num_params;
  call.current_time = in->current_time;
  call.time_step = in->time_step;
  call.total_time = in->total_time;
  call.local_time_step = in->local_time_step;
  call.time_scale = in->time_scale;
  call.width = in->width;
  call.height = in->height;
  call.serial_num = in->serial_num;
  call.appl_id = in->appl_id;
  call.version_major = in->version_major;
  call.version_minor = in->version_minor;
  call.effect_ref = in->effect_ref;
  call.inter = in->inter;
  call.utils = in->utils;
  call.global_data = in->global_data;
  call.sequence_data = in->sequence_data;
  call.frame_data = in->frame_data;
  call.has_params = params != nullptr;
  // Values are read only when the host passes an array and counts enough parameters; otherwise
  // they stay 0 from the memset.
  if (params != nullptr && in->num_params >= kTestPluginParams) {
    call.slider = params[1]->u.sd.value;
    call.point_x = params[2]->u.td.x_value;
    call.point_y = params[2]->u.td.y_value;
    call.checkbox = params[3]->u.bd.value;
    call.popup = params[4]->u.pd.value;
    call.fixed = params[5]->u.sd.value;
    call.angle = params[6]->u.sd.value;
    call.color[0] = params[7]->u.cd.alpha;
    call.color[1] = params[7]->u.cd.red;
    call.color[2] = params[7]->u.cd.green;
    call.color[3] = params[7]->u.cd.blue;
  }
}

}  // namespace

extern "C" __declspec(dllexport) int32_t __cdecl EffectMain(PF_Cmd cmd, PF_InData* in, PF_OutData* out,
                                                            PF_ParamList params, PF_LayerDef* output,
                                                            PF_EventExtra* extra) {
  TestPluginCall scratch;
  TestPluginCall& call = gCount < kMaxCalls ? gCalls[gCount++] : scratch;
  Record(cmd, in, params, call);
  // The call is already logged when it fails here, but none of the command's work is done. A
  // fail_result of 0 turns this off, so a zeroed control fails nothing.
  if (cmd == gControl.fail_command && gControl.fail_result != 0) return gControl.fail_result;
  switch (cmd) {
    case PF_Cmd_GLOBAL_SETUP:
      out->my_version = 0x00010000;
      // Only the address matters: the host should hand it back in later in-data, where Record logs
      // it for comparison.
      out->global_data = &gGlobal;
      break;
    case PF_Cmd_PARAMS_SETUP:
      ParamsSetup(in, out, call);
      break;
    case PF_Cmd_SEQUENCE_SETUP:
      out->sequence_data = &gSequence;
      break;
    case PF_Cmd_FRAME_SETUP:
      out->frame_data = &gFrame;
      break;
    case PF_Cmd_RENDER:
      Render(in, params, output, call);
      break;
    default:
      break;
  }
  // Comes after the command's own work, and so applies to commands the switch does not handle as
  // well.
  if (cmd == gControl.message_command) {
    out->out_flags |= 0x100;
    std::strcpy(out->return_msg, "The test plug-in speaks");
  }
  return 0;
}

// Old records stay in the array until new calls overwrite them; only the count says which are
// valid.
extern "C" __declspec(dllexport) void __cdecl TestPluginReset() {
  gCount = 0;
  gControl = TestPluginControl();
}

extern "C" __declspec(dllexport) const TestPluginCall* __cdecl TestPluginLog(int32_t* count) {
  *count = gCount < kMaxCalls ? gCount : kMaxCalls;
  // The plug-in keeps ownership: this is its live array, which later calls go on filling, and it
  // is gone once the library is unloaded.
  return gCalls;
}

// Copies the whole control, so the caller's may go away; it holds until the next steer or reset.
extern "C" __declspec(dllexport) void __cdecl TestPluginSteer(const TestPluginControl* control) {
  gControl = *control;
}
