#version 330 core
// Copy pass: keeps this frame's data image (the shift ranges per block), so the next frame's
// data pass could read it as "the previous frame" while writing the new one.

uniform sampler2D dataTex;    // unit 5: this frame's data image

out vec4 fragColor;

void main()
{
    fragColor = texelFetch(dataTex, ivec2(gl_FragCoord.xy), 0);
}
