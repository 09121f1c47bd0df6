/*
 * Reads finished PDF bytes back through Poppler so that tests can check what a viewer would show.
 * readPdf takes title, text and word boxes from the C++ interface, then has readLinks parse the
 * same bytes again through the GLib interface and add the links page by page. Searches by word or
 * position work on that result, while the render functions go from the bytes to pixels on their
 * own. Words, links and measured rules all use points from the bottom left of the page, so they
 * can be compared directly. Nothing is kept between calls.
 */
#include "pdf_export/pdf_reading.h"

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvra::test {

namespace {

std::string utf8(const poppler::ustring& s) {
    // The byte array has no terminating zero, so the string is built from its range.
    const poppler::byte_array bytes = s.to_utf8();
    return std::string(bytes.begin(), bytes.end());
}

// The links of every page through poppler-glib's link mapping.
void readLinks(const std::string& bytes, std::vector<ReadPage>& pages) {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    // The document holds its own reference to the data, so this one can be dropped at once, also
    // when loading failed.
    g_bytes_unref(data);
    if (!doc) return;
    const int count = poppler_document_get_n_pages(doc);
    for (int i = 0; i < count && i < static_cast<int>(pages.size()); ++i) {
        PopplerPage* page = poppler_document_get_page(doc, i);
        GList* mapping = poppler_page_get_link_mapping(page);
        for (GList* l = mapping; l; l = l->next) {
            const auto* m = static_cast<PopplerLinkMapping*>(l->data);
            ReadLink link{m->area.x1, m->area.y1, m->area.x2, m->area.y2};
            // Poppler counts destination pages from 1 and the tests from 0. A link with another
            // kind of action, or without a destination, is still recorded with its area, so it
            // counts in the number of links.
            if (m->action && m->action->type == POPPLER_ACTION_GOTO_DEST && m->action->goto_dest.dest) {
                const PopplerDest* dest = m->action->goto_dest.dest;
                link.targetPage = dest->page_num - 1;
                link.destIsXYZ = dest->type == POPPLER_DEST_XYZ;
                link.destLeft = dest->left;
                link.destTop = dest->top;
            } else if (m->action && m->action->type == POPPLER_ACTION_URI && m->action->uri.uri) {
                link.uri = m->action->uri.uri;
            }
            pages[static_cast<std::size_t>(i)].links.push_back(link);
        }
        // Frees the actions and destinations along with the list, so it must come after the loop
        // that reads them.
        poppler_page_free_link_mapping(mapping);
        g_object_unref(page);
    }
    g_object_unref(doc);
}

}  // namespace

ReadDocument readPdf(const std::string& bytes) {
    ReadDocument out;
    // Poppler reads from the caller's buffer without copying it; that works here because `doc` is
    // gone before `bytes` can be.
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc) return out;
    out.loaded = true;
    out.title = utf8(doc->info_key("Title"));
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        ReadPage read;
        // A page that cannot be opened is still added, empty, so that positions in `pages` remain
        // page numbers, which readLinks depends on.
        if (page) {
            const poppler::rectf box = page->page_rect(poppler::media_box);
            read.width = box.width();
            read.height = box.height();
            read.text = utf8(page->text());
            for (const poppler::text_box& word : page->text_list(poppler::page::text_list_include_font)) {
                const poppler::rectf b = word.bbox();  // top-left origin, y down
                // Turns the box over to y up, so the lower edge becomes y1. On a page 842 high, a
                // word from 20 to 32 below the top gets y1 = 810 and y2 = 822. The font is that of
                // the word's first character, even if later ones differ.
                read.words.push_back({utf8(word.text()), word.has_font_info() ? word.get_font_name(0) : "",
                                      b.left(), read.height - b.bottom(), b.right(), read.height - b.top()});
            }
        }
        out.pages.push_back(std::move(read));
    }
    // Must follow the loop above, since links are only added to pages that already exist.
    readLinks(bytes, out.pages);
    return out;
}

const ReadTextBox* findWord(const ReadPage& page, const std::string& text, int nth) {
    for (const ReadTextBox& w : page.words) {
        // `nth` counts from 0 and goes down only on a match: with 1, the first match lowers it to
        // 0 and the second is returned. The pointer leads into `page`, which has to outlive it.
        if (w.text == text && nth-- == 0) return &w;
    }
    return nullptr;
}

const ReadLink* linkAt(const ReadPage& page, double x, double y) {
    for (const ReadLink& l : page.links) {
        // Edges count as inside, and where links overlap the first in the page's list wins.
        if (x >= l.x1 && x <= l.x2 && y >= l.y1 && y <= l.y2) return &l;
    }
    return nullptr;
}

const ReadLink* linkOver(const ReadPage& page, double x1, double y1, double x2, double y2) {
    // Coordinates pass through the file as decimal text, so edges are compared with a small
    // tolerance, not for equality.
    const auto near = [](double a, double b) { return std::abs(a - b) < 0.01; };
    for (const ReadLink& l : page.links) {
        if (near(l.x1, x1) && near(l.y1, y1) && near(l.x2, x2) && near(l.y2, y2)) return &l;
    }
    return nullptr;
}

std::string allText(const ReadDocument& doc) {
    std::string out;
    // The line feed keeps the last word of a page from running into the first word of the next.
    for (const ReadPage& p : doc.pages) out += p.text + "\n";
    return out;
}

bool renderPagePng(const std::string& bytes, int index, double dpi, const std::string& path) {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc || index >= doc->pages()) return false;
    std::unique_ptr<poppler::page> page(doc->create_page(index));
    poppler::page_renderer renderer;
    // Smooths edges for pictures that people look at; renderPage sets no such hints, as its pixels
    // are tested by colour.
    renderer.set_render_hints(poppler::page_renderer::antialiasing |
                              poppler::page_renderer::text_antialiasing);
    const poppler::image image = renderer.render_page(page.get(), dpi, dpi);
    return image.is_valid() && image.save(path, "png");
}

}  // namespace kelvra::test

namespace kelvra::test {

RenderedPage renderPage(const std::string& bytes, int index) {
    RenderedPage out;
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!doc || index >= doc->pages()) return out;
    std::unique_ptr<poppler::page> page(doc->create_page(index));
    poppler::page_renderer renderer;
    // Gives one 32-bit value per pixel with alpha on top, then red, green and blue, the layout
    // that the shifts in ruleHeights and the colour tests expect.
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image image = renderer.render_page(page.get(), 72, 72);
    if (!image.is_valid()) return out;
    out.width = image.width();
    out.height = image.height();
    out.pixels.resize(static_cast<std::size_t>(out.width * out.height));
    for (int row = 0; row < out.height; ++row) {
        // Rows are copied one at a time because the image may pad them, so bytes_per_row can
        // exceed four times the width.
        const auto* line =
            reinterpret_cast<const std::uint32_t*>(image.const_data() + row * image.bytes_per_row());
        std::copy(line, line + out.width, out.pixels.begin() + row * out.width);
    }
    return out;
}

std::vector<double> ruleHeights(const RenderedPage& page, int minRun) {
    std::vector<double> out;
    for (int row = 0; row < page.height; ++row) {
        int run = 0;
        int longest = 0;
        for (int x = 0; x < page.width; ++x) {
            const std::uint32_t p = page.at(x, row);
            // Neither transparent nor pure white, so even a very pale line counts as ink.
            const bool ink = (p >> 24) != 0 && (p & 0xFFFFFFu) != 0xFFFFFFu;
            // A gap starts the run anew, which keeps a line of text, broken between its letters,
            // from adding up to a rule.
            run = ink ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // Gives the height of the row's middle: row 0 of 842 is 841.5. A line two pixels thick
        // yields two entries, so the size of the result is not the number of lines.
        if (longest >= minRun) out.push_back(page.height - row - 0.5);
    }
    return out;
}

}  // namespace kelvra::test
