// Sky dome: drawn at the far plane.
varying vec3 dir;
void main() {
  dir = gl_Vertex.xyz;
  vec4 p = gl_ModelViewProjectionMatrix * vec4(gl_Vertex.xyz, 1.0);
  gl_Position = p.xyww;
}
