#version 330 core
// Copy pass: keeps this frame's 16 x 16 data image, so the next frame's data pass can read
// it as "the previous frame" while writing the new one.

uniform sampler2D dataTex;    // unit 5: this frame's data image

in vec2 uv;
out vec4 fragColor;

void main()
{
    fragColor = texelFetch(dataTex, ivec2(gl_FragCoord.xy), 0);
}
