// What the test plug-in (TestPlugin.dll, built with the hosts tests) records
// of every call, and how a test steers it. The plug-in and the tests share
// this header; the tests reach the plug-in's exports through the module.
//
// The plug-in declares, after the host's input layer (parameter 0):
//   1 slider "Amount"      valid -100..100, slider -50..50, default 5
//   2 point "Centre"       default 50 %, 25 %
//   3 check box "Glow"     default 1
//   4 popup "Mode"         3 choices, default choice 2
//   5 fixed slider "Gain"  valid -10..10, slider -5..5, default 1.5
//   6 angle "Turn"         default 45
//   7 colour "Tint"        default alpha 200, red 10, green 20, blue 30
//   8 a parameter of type 10 (a kind the host passes over)
// and renders each byte of the input layer plus the Amount slider's value
// (modulo 256) into the output layer.
#pragma once

#include <cstdint>

#include "AEPluginTypes.h"

// The plug-in's parameter count, the input layer included.
constexpr int32_t kTestPluginParams = 9;
// The name of its entry function.
constexpr const char* kTestPluginEntry = "EffectMain";

struct TestPluginCall {
  int32_t command;
  // The in-data as the call found it.
  int32_t num_params;
  int32_t current_time, time_step, total_time, local_time_step;
  uint32_t time_scale;
  int32_t width, height;
  int32_t serial_num, appl_id;
  int16_t version_major, version_minor;
  void* effect_ref;
  const void* inter;
  const void* utils;
  void* global_data;
  void* sequence_data;
  void* frame_data;
  bool has_params;
  // The values of parameters 1..8 when the array was there (index = param).
  int32_t slider, point_x, point_y, checkbox, popup, fixed, angle;
  uint8_t color[4];  // alpha, red, green, blue
  // Render only: the input layer's size, row length and first stored
  // pixel's bytes; the output layer's size and row length.
  int32_t input_width, input_height, input_rowbytes;
  uint8_t input_first[4];
  int32_t output_width, output_height, output_rowbytes;
  // Render only: check-out of parameter 1 (result, slider value) and of an
  // index outside the list (result).
  int32_t checkout_result, checkout_value, bad_checkout_result;
  // Parameter set-up only: the answer to adding at index 99, and the
  // in-data's count after it.
  int32_t bad_add_result, num_params_after_bad_add;
};

struct TestPluginControl {
  int32_t fail_command;     // this command answers fail_result (0: none)
  int32_t fail_result;
  int32_t message_command;  // this command asks for its message to be shown
};

typedef void(__cdecl* TestPluginResetFunc)();
typedef const TestPluginCall*(__cdecl* TestPluginLogFunc)(int32_t* count);
typedef void(__cdecl* TestPluginSteerFunc)(const TestPluginControl* control);
