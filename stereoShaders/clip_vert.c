#version 330 core
// Full-screen quad of the Depth3D passes: the library draws four corners (-1..1) as a
// triangle strip and binds the attribute "vertex" to location 0 before linking.
in vec2 vertex;
// 0..1 across the target, (0, 0) at its bottom-left texel.
out vec2 uv;

void main()
{
    uv = vertex * 0.5 + 0.5;
    gl_Position = vec4(vertex, 0.0, 1.0);
}
