/* The declarations of an expat that lacks the big-token fix. */
#ifndef STALE_EXPAT_H
#define STALE_EXPAT_H
#ifdef __cplusplus
extern "C" {
#endif
typedef struct XML_ParserStruct *XML_Parser;
typedef unsigned char XML_Bool;
#define XML_TRUE ((XML_Bool)1)
#define XML_FALSE ((XML_Bool)0)
typedef char XML_Char;
XML_Parser XML_ParserCreate(const XML_Char *encoding);
void XML_ParserFree(XML_Parser parser);
#ifdef __cplusplus
}
#endif
#endif
