uniform mat4 boneMatrices[32];
attribute vec4 boneWeights;
attribute vec4 boneIndices;

void main()
{
    vec4 pos = vec4(0.0);
    for (int i = 0; i < 4; i++)
        pos += boneWeights[i] * (boneMatrices[int(boneIndices[i])] * gl_Vertex);
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
    gl_Position = gl_ModelViewProjectionMatrix * pos;
}
