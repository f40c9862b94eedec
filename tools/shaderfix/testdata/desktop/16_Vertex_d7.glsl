uniform bool billboard;
void main()
{
    if (billboard) {
        vec4 center = gl_ModelViewMatrix * vec4(0.0, 0.0, 0.0, 1.0);
        gl_Position = gl_ProjectionMatrix * (center + vec4(gl_Vertex.xy, 0.0, 0.0));
        return;
    }
    gl_Position = ftransform();
}
