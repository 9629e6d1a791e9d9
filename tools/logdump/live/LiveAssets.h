#ifndef TOOLS_LIVEASSETS_H
#define TOOLS_LIVEASSETS_H

// The live page, built into logdump from tools/logdump/live/page/.
extern const char* const LivePageHtml;
extern const char* const LivePageScript;
extern const char* const LivePageStyle;

#endif
