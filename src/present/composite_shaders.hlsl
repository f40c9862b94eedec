// The composite presenter's shaders, compiled to bytecode during the build (tools/hlsl) and
// embedded in the library. The compiler the build runs takes a subset of HLSL: no ternary
// operator, no fmod, sign or step.

Texture2D texture0 : register(t0);
Texture2D texture1 : register(t1);
SamplerState sampler0 : register(s0);

cbuffer PS_CONSTANT_BUFFER : register(b1) {
  // x, y: the viewport's size in pixels; z: 1 tests columns, 0 rows; w: 1 shows texture0 on
  // even rows or columns, 0 texture1.
  float4 ScreenSize;
};

struct Interpolants {
  float4 position : SV_POSITION;
  float2 uv : TEXCOORD0;
};

// Four vertices as a triangle strip over the viewport, (0, 0) at the top left; no vertex buffer.
Interpolants FullViewport(uint n : SV_VERTEXID) {
  Interpolants output;
  float u = (float)(n & 1);
  float v = (float)(n >> 1);
  output.uv = float2(u, v);
  output.position = float4(2.0 * u - 1.0, 1.0 - 2.0 * v, 0.0, 1.0);
  return output;
}

float4 Copy(Interpolants input) : SV_TARGET {
  return texture0.Sample(sampler0, input.uv);
}

// Without branches, which the build's compiler mistranslates here; each test is 1 or 0.
float4 Interleave(Interpolants input) : SV_TARGET {
  float2 p = floor(input.uv * ScreenSize.xy);
  float rows = (float)(ScreenSize.z == 0.0);
  float columns = (float)(ScreenSize.z == 1.0);
  float rightFirst = (float)(ScreenSize.w == 0.0);
  float leftFirst = (float)(ScreenSize.w == 1.0);
  // 1 when z and w are each 0 or 1; any other value gives black with alpha 0.
  float known = (rows + columns) * (rightFirst + leftFirst);
  float test = p.y * rows + p.x * columns;
  float odd = test - 2.0 * floor(test * 0.5);
  // Even rows or columns show texture0 when w is 1 and texture1 when it is 0.
  float second = abs(odd - rightFirst);
  float4 first = texture0.Sample(sampler0, input.uv);
  float4 other = texture1.Sample(sampler0, input.uv);
  return lerp(first, other, second) * known;
}
