#version 330
uniform float g_pixelEnabled;
uniform float g_eye;
uniform float g_eye_separation;
uniform float g_convergence;
uniform vec4 g_custom_params;
uniform vec4 g_screeninfo;
out vec4 fragColor;
void main() {
  // stereo hook
  fragColor = vec4(0.0);
}
