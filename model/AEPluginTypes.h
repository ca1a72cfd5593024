// The records a hosted After Effects plug-in and its host exchange through
// the plug-in's one entry function: the command, the in-data the host fills,
// the out-data the plug-in answers in, the parameters, the layers and the
// event block. Our own layout of them, with the fields the host side uses;
// the entry function receives them as six arguments in this order:
//   command, in-data, out-data, parameter array, output layer, event block.
#pragma once

#include <cstdint>

typedef int32_t PF_Cmd;
enum : PF_Cmd {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_SEQUENCE_SETUP = 5,
  PF_Cmd_SEQUENCE_SETDOWN = 8,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_FRAME_SETDOWN = 12,
};

// Parameter types.
enum : int32_t {
  PF_Param_LAYER = 0,
  PF_Param_SLIDER = 1,
  PF_Param_FIX_SLIDER = 2,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_COLOR = 5,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
};

typedef int32_t PF_Fixed;  // 16.16
typedef void* PF_Handle;

struct PF_Rect {
  int32_t top, left, bottom, right;
};
struct PF_RationalScale {
  int32_t num;
  uint32_t den;
};

// An image handed to or taken from the plug-in: rows of four bytes per pixel
// in the order alpha, red, green, blue.
struct PF_LayerDef {
  void* reserved0;
  void* reserved1;
  int32_t world_flags;
  void* data;
  int32_t rowbytes;
  int32_t width;
  int32_t height;
  PF_Rect extent_hint;
  void* platform_ref;
  int32_t reserved_long1;
  void* reserved_long4;
  int32_t dephault;  // a layer parameter's default: -1 the effect's own layer
};

struct PF_ParamDef;
typedef PF_ParamDef** PF_ParamList;

// What the host tells the plug-in with every call.
struct PF_InData {
  const void* inter;  // the interaction callbacks
  const void* utils;  // the utility callbacks
  void* effect_ref;   // the handler
  int32_t quality;
  int16_t version_major, version_minor;
  int32_t serial_num;
  int32_t appl_id;
  int32_t num_params;
  int32_t reserved;
  int32_t what_cpu;
  int32_t what_fpu;
  int32_t reserved2;  // written as 0
  int32_t current_time, time_step, total_time, local_time_step;
  uint32_t time_scale;
  int32_t field;
  PF_Fixed shutter_angle;
  int32_t width, height;
  PF_Rect extent_hint;
  int32_t output_origin_x, output_origin_y;
  PF_RationalScale downsample_x, downsample_y, pixel_aspect_ratio;
  int32_t in_flags;
  PF_Handle global_data;
  PF_Handle sequence_data;
  PF_Handle frame_data;
};

// What the plug-in answers.
struct PF_OutData {
  uint32_t my_version;
  char name[32];
  PF_Handle global_data;
  int32_t num_params;
  PF_Handle sequence_data;
  int32_t flat_sdata_size;
  PF_Handle frame_data;
  int32_t width, height;
  int32_t origin_h, origin_v;
  int32_t out_flags;
  char return_msg[256];
};

// The event block passed with every call; never filled by this host.
struct PF_EventExtra {
  void* contextH;
  int32_t e_type;
  int32_t reserved[8];
};

// One parameter as the plug-in declares it and as the host hands it over.
struct PF_ParamDef {
  int32_t uu_id;  // the plug-in's own identifier of the parameter
  int32_t ui_flags;
  int16_t ui_width, ui_height;
  int32_t param_type;
  char name[32];
  int32_t flags;
  int32_t unused;
  union {
    PF_LayerDef ld;
    struct {
      int32_t value;
      int32_t valid_min, valid_max, slider_min, slider_max;
      int32_t dephault;
    } sd;  // slider, fixed slider (16.16), angle (16.16 in value and dephault)
    struct {
      int32_t value;
      uint8_t dephault;
    } bd;  // check box
    struct {
      uint8_t alpha, red, green, blue;
      uint8_t dalpha, dred, dgreen, dblue;
    } cd;  // colour
    struct {
      PF_Fixed x_value, y_value;
      uint8_t reserved[3];
      uint8_t restrict_bounds;
      PF_Fixed x_dephault, y_dephault;
    } td;  // point
    struct {
      int32_t value;
      int16_t num_choices;
      int16_t dephault;
      const char* u_names;
    } pd;  // popup
  } u;
};

// The custom interface record a plug-in may register: eleven words, kept
// as given.
struct _PF_CustomUIInfo {
  int32_t words[11];
};

// The calls a running plug-in makes back into its host; each receives the
// in-data's effect reference first. Answers are 0 for success.
struct PF_InteractCallbacks {
  // Copies parameter `index` as set for the frame into `param`.
  int32_t(__cdecl* checkout_param)(void* effect_ref, int32_t index, int32_t what_time, int32_t time_step,
                                   uint32_t time_scale, PF_ParamDef* param);
  int32_t(__cdecl* checkin_param)(void* effect_ref, PF_ParamDef* param);
  // During the parameter set-up: adds (index -1) or replaces a parameter.
  int32_t(__cdecl* add_param)(void* effect_ref, int32_t index, PF_ParamDef* def);
  int32_t(__cdecl* abort)(void* effect_ref);
  int32_t(__cdecl* progress)(void* effect_ref, int32_t current, int32_t total);
  int32_t(__cdecl* register_ui)(void* effect_ref, _PF_CustomUIInfo* info);
  int32_t(__cdecl* checkout_layer_audio)(void* effect_ref, int32_t index, int32_t start_time, int32_t duration,
                                         uint32_t time_scale, void** audio);
  int32_t(__cdecl* checkin_layer_audio)(void* effect_ref, void* audio);
  int32_t(__cdecl* get_audio_data)(void* effect_ref, void* audio, void** data, int32_t* samples);
  const void* reserved_str[3];
  const void* reserved[10];
};

// The utility callbacks: this host offers none, every entry is null.
struct _PF_UtilCallbacks {
  const void* entries[64];
};

// The entry function of a plug-in, in the calling convention of the
// interface (the caller removes the arguments).
typedef int32_t(__cdecl* PF_EntryFunc)(PF_Cmd command, PF_InData* in, PF_OutData* out, PF_ParamList params,
                                       PF_LayerDef* output, PF_EventExtra* extra);
