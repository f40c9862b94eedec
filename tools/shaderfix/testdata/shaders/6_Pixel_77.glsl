#version 330
out vec4 fragColor;
void main() {
  // stereo hook
  fragColor = vec4(0.0);
}
